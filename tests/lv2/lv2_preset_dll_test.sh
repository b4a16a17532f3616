#!/bin/sh
# The LV2 presets against the modules: every preset the bundles list (as
# lv2render reads them through lilv) is rendered by the plug-in with the
# preset restored, and by the DLL through plughost process with the same
# values as the module's normalized parameters; plughost compare must find
# the two identical. The ducker's key is a file of its own; the widener's
# presets run through both its stereo and its mono-to-stereo plug-in. The
# presets hold values that the modules' normalized parameters reach exactly
# (a ducker damping of -8 dB, say, they do not: (x + 60) / 60 maps back to
# -7.9999995).
# Arguments: the plughost launcher, the dist directory, the native-lv2 build.
# Exit 77 (skipped) when the native-lv2 build is missing.
set -u
plughost=$1
dist=$2
lv2build=$3
render=$lv2build/lv2/lv2render
LV2_PATH=$lv2build/lv2-bundles
export LV2_PATH
for need in "$render" "$LV2_PATH/ducker.lv2/presets.ttl"; do
  [ -e "$need" ] || { echo "missing $need (build the native-lv2 preset)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ns=urn:audio-effect-modules:lv2:
failures=0
checks=0

"$render" noise --out "$work/stereo.wav" --channels 2 --frames 44100 --seed 3 --level 0.5 &&
  "$render" noise --out "$work/mono.wav" --channels 1 --frames 44100 --seed 5 --level 0.5 &&
  "$render" noise --out "$work/key.wav" --channels 2 --frames 44100 --seed 9 --level 0.4 \
    --gate 8820 || { echo "cannot write the fixtures"; exit 1; }

# normalized PLUGIN SYMBOL VALUE: the module's parameter (name, "|" for a
# space) and normalized value for a port value; the module maps it back to
# the same physical value.
normalized() {
  awk -v plugin="$1" -v symbol="$2" -v x="$3" 'BEGIN {
    if (plugin == "ducker") {
      if (symbol == "threshold") { name = "Threshold"; v = (x + 90) / 70 }
      else if (symbol == "damping") { name = "Damping"; v = (x + 60) / 60 }
      else if (symbol == "fall") { name = "Fall|time"; v = x / 1000 }
      else if (symbol == "rise") { name = "Rise|time"; v = x / 5000 }
      else if (symbol == "hold") { name = "Hold|time"; v = x / 2000 }
      else if (symbol == "mix") { name = "Mix|mode"; v = x > 0 ? 1 : 0 }
    } else if (symbol == "width") { name = "0"; v = (x + 100) / 200 }
    else if (symbol == "amount") { name = "0"; v = x / 100 }
    if (name == "") exit 1
    printf "%s=%.9g\n", name, v
  }'
}

# run_presets PLUGIN DLL INPUTS: every preset of the plug-in, both ways.
run_presets() {
  plugin=$1 dll=$2 inputs=$3
  list=$("$render" presets "$ns$plugin") || { echo "FAIL: lv2render presets $plugin"; failures=$((failures + 1)); return; }
  [ -n "$list" ] || { echo "FAIL: $plugin lists no presets"; failures=$((failures + 1)); return; }
  echo "$list" > "$work/presets"
  while IFS='	' read -r uri label values; do
    checks=$((checks + 1))
    set -- process "$dist/$dll"
    for i in $inputs; do set -- "$@" --in "$work/$i.wav"; done
    bad=no
    for v in $values; do
      s=$(normalized "$plugin" "${v%%=*}" "${v#*=}") || { bad=yes; break; }
      set -- "$@" --set "$(echo "$s" | tr '|' ' ')"
    done
    if [ $bad = yes ]; then
      echo "FAIL: $plugin \"$label\": a value the module has no parameter for: $values"
      failures=$((failures + 1))
      continue
    fi
    if ! out=$("$plughost" "$@" --block 1024 --format float32 --out "$work/dll.wav" 2>&1); then
      echo "FAIL: $plugin \"$label\": plughost process: $out"
      failures=$((failures + 1))
      continue
    fi
    set -- process "$ns$plugin" --preset "$uri" --schedule 1024 --out "$work/lv2.wav"
    for i in $inputs; do set -- "$@" --in "$work/$i.wav"; done
    if ! out=$("$render" "$@" 2>&1); then
      echo "FAIL: $plugin \"$label\": lv2render: $out"
      failures=$((failures + 1))
      continue
    fi
    if ! result=$("$plughost" compare "$work/dll.wav" "$work/lv2.wav" 2>&1) ||
        ! echo "$result" | grep -qx identical; then
      echo "FAIL: $plugin \"$label\" ($values)"
      echo "$result" | sed 's/^/    /'
      failures=$((failures + 1))
    fi
  done < "$work/presets"
}

run_presets ducker ducker.dll "stereo key"
run_presets widener widener.dll stereo
run_presets widener-mono widener.dll mono
run_presets spatializer spatializer.dll stereo

echo "$checks presets compared, $failures failed"
[ $failures = 0 ] && [ $checks = 12 ]

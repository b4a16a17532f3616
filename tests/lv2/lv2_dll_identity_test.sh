#!/bin/sh
# The LV2 plug-ins against the modules themselves: the same fixture rendered
# by the DLL through plughost process and by the plug-in through lv2apply
# (a host we did not write) or lv2render (our lilv host), and plughost
# compare must find the two identical. Three settings per plug-in, two
# call schedules: the DLL in calls of 1024 and of 7 frames; the plug-in by
# lv2apply, and by lv2render in calls of 1, 7, 513, 4097 (above the
# announced maximum of 4096), 3 and 2048 frames. The ducker's key is a file
# of its own. The port values are the physical values the module shows for
# the normalized ones. The widener's pseudo-stereo path is checked at
# 281 kHz too, and the ducker at 56925 Hz: rates at which the C libraries of
# the two builds round the tangent of the band edges (and the exponential
# of the smoother) differently. With those functions the renders at 281 kHz
# differ in about 0.25 % of the samples; both builds take the coefficients
# from portable_math.h instead.
# Arguments: the plughost launcher, the dist directory, the native-lv2 build.
# Exit 77 (skipped) when the native-lv2 build or lv2apply is missing.
set -u
plughost=$1
dist=$2
lv2build=$3
render=$lv2build/lv2/lv2render
LV2_PATH=$lv2build/lv2-bundles
export LV2_PATH
for need in "$render" "$LV2_PATH/ducker.lv2/ducker.so" "$LV2_PATH/spatializer.lv2/spatializer.so"; do
  [ -e "$need" ] || { echo "missing $need (build the native-lv2 preset)"; exit 77; }
done
command -v lv2apply >/dev/null || { echo "lv2apply is missing (tools/setup)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ns=urn:audio-effect-modules:lv2:
failures=0
checks=0

# Fixtures: a second of stereo and mono noise, and a key in bursts of 0.2 s.
"$render" noise --out "$work/stereo.wav" --channels 2 --frames 44100 --seed 3 --level 0.5 &&
  "$render" noise --out "$work/mono.wav" --channels 1 --frames 44100 --seed 5 --level 0.5 &&
  "$render" noise --out "$work/key.wav" --channels 2 --frames 44100 --seed 9 --level 0.4 \
    --gate 8820 &&
  "$render" noise --out "$work/stereo_56925.wav" --channels 2 --frames 56925 --rate 56925 \
    --seed 3 --level 0.5 &&
  "$render" noise --out "$work/mono_281000.wav" --channels 1 --frames 140500 --rate 281000 \
    --seed 5 --level 0.5 &&
  "$render" noise --out "$work/key_56925.wav" --channels 2 --frames 56925 --rate 56925 \
    --seed 9 --level 0.4 --gate 11385 || { echo "cannot write the fixtures"; exit 1; }

# same NAME DLL_OUTPUT LV2_OUTPUT: plughost compare must say identical.
same() {
  checks=$((checks + 1))
  if ! result=$("$plughost" compare "$2" "$3" 2>&1) || ! echo "$result" | grep -qx identical; then
    echo "FAIL: $1"
    echo "$result" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

# run_dll BLOCK: the module renders the inputs in calls of BLOCK frames.
run_dll() {
  calls=$1
  set -- process "$dist/$dll"
  for i in $inputs; do set -- "$@" --in "$work/$i.wav"; done
  for s in $dllset; do set -- "$@" --set "$(echo "$s" | tr '|' ' ')"; done
  "$plughost" "$@" --block "$calls" --format float32 --out "$work/dll_$calls.wav"
}

# case NAME DLL INPUTS DLL_SETTINGS LV2_URI LV2_SETTINGS USE_LV2APPLY
#   INPUTS: the fixture names (one --in each); the settings are
#   space-separated words, "|" standing for a space inside one.
case_() {
  name=$1 dll=$2 inputs=$3 dllset=$4 uri=$5 lv2set=$6 lv2apply=$7
  ins="" applyin=""
  for i in $inputs; do ins="$ins --in $work/$i.wav"; applyin="$work/$i.wav"; done
  cs="" rs=""
  for s in $lv2set; do
    cs="$cs -c ${s%%=*} ${s#*=}"
    rs="$rs --set $s"
  done
  for block in 1024 7; do
    if ! out=$(run_dll "$block" 2>&1); then
      echo "FAIL: $name: plughost process: $out"
      failures=$((failures + 1))
      return
    fi
  done
  # shellcheck disable=SC2086
  "$render" process "$uri" $ins $rs --schedule 1,7,513,4097,3,2048 --max-block 4096 \
    --out "$work/lv2_odd.wav" || { echo "FAIL: $name: lv2render"; failures=$((failures + 1)); return; }
  same "$name, DLL in calls of 7, lv2render in odd calls" "$work/dll_7.wav" "$work/lv2_odd.wav"
  if [ "$lv2apply" = yes ]; then
    # shellcheck disable=SC2086
    lv2apply -i "$applyin" -o "$work/lv2_apply.wav" $cs "$uri" > "$work/apply.log" 2>&1 ||
      { echo "FAIL: $name: lv2apply: $(cat "$work/apply.log")"; failures=$((failures + 1)); return; }
    same "$name, DLL in calls of 1024, lv2apply" "$work/dll_1024.wav" "$work/lv2_apply.wav"
  else
    "$render" process "$uri" $ins $rs --schedule 1024 --out "$work/lv2_1024.wav" ||
      { echo "FAIL: $name: lv2render"; failures=$((failures + 1)); return; }
    same "$name, DLL and lv2render in calls of 1024" "$work/dll_1024.wav" "$work/lv2_1024.wav"
  fi
}

# The ducker: programme and key from two files.
case_ "ducker defaults" ducker.dll "stereo key" "" ${ns}ducker "" no
case_ "ducker fast, mix on" ducker.dll "stereo key" \
  "Threshold=0.5 Damping=0.25 Fall|time=0.05 Rise|time=0.1 Hold|time=0.05 Mix|mode=1" ${ns}ducker \
  "threshold=-55 damping=-45 fall=50 rise=500 hold=100 mix=1" no
case_ "ducker no ramps, long hold" ducker.dll "stereo key" \
  "Threshold=0.25 Damping=1 Fall|time=0 Rise|time=0 Hold|time=0.5 Mix|mode=0" ${ns}ducker \
  "threshold=-72.5 damping=0 fall=0 rise=0 hold=1000 mix=0" no

for setting in "0.9 80" "0.1 -80" "0 -100"; do
  set -- $setting
  case_ "widener at $1" widener.dll stereo "0=$1" ${ns}widener "width=$2" yes
done
# One mono file connects one input of the module: its pseudo-stereo path.
for setting in "0.9 80" "0.5 0" "1 100"; do
  set -- $setting
  case_ "widener mono at $1" widener.dll mono "0=$1" ${ns}widener-mono "width=$2" yes
done
for setting in "1 100" "0.25 25" "0.05 5"; do
  set -- $setting
  case_ "spatializer at $1" spatializer.dll stereo "0=$1" ${ns}spatializer "amount=$2" yes
done

case_ "ducker defaults at 56925 Hz" ducker.dll "stereo_56925 key_56925" "" ${ns}ducker "" no
case_ "widener mono at 0.9, 281 kHz" widener.dll mono_281000 "0=0.9" ${ns}widener-mono "width=80" yes

echo "$checks comparisons, $failures failed"
[ $failures = 0 ] && [ $checks = 28 ]

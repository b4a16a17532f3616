#!/bin/sh
# The version of the LV2 plug-ins: every plug-in's data carries the build's
# version (as sordi reads the files), and with two copies of a bundle on the
# LV2 path, lilv (lv2info) takes the newer one, whichever comes first. The
# newer copy is ours with the micro version, or the minor version, raised.
# Arguments: the directory holding the bundles, the version (MINOR.MICRO).
set -u
bundles=$1
version=$2
minor=${version%.*}
micro=${version#*.}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
core=http://lv2plug.in/ns/lv2core#

[ "$minor" != 0 ] || fail "minor version 0: hosts hide such plug-ins as unreleased"
for bundle in ducker widener widener_mono spatializer; do
  ttl=$bundles/$bundle.lv2/$bundle.ttl
  triples=$(sordi "$ttl" 2>&1) || { fail "sordi $ttl: $triples"; continue; }
  for field in "minorVersion $minor" "microVersion $micro"; do
    set -- $field
    found=$(echo "$triples" | grep -c "<${core}$1> \"$2\"^^<http://www.w3.org/2001/XMLSchema#integer> \.")
    [ "$found" = 1 ] || fail "$bundle: lv2:$1 $2 appears $found times"
  done
done

# prefer NAME URI BUNDLE MINOR MICRO: a copy of BUNDLE at version
# MINOR.MICRO beside the built one; lilv must pick the copy whichever of
# the two folders comes first.
prefer() {
  name=$1 uri=$2 bundle=$3
  rm -rf "$work/built" "$work/newer"
  mkdir -p "$work/built" "$work/newer"
  cp -R "$bundles/$bundle.lv2" "$work/built/"
  cp -R "$bundles/$bundle.lv2" "$work/newer/"
  sed -e "s/lv2:minorVersion $minor ;/lv2:minorVersion $4 ;/" \
      -e "s/lv2:microVersion $micro ;/lv2:microVersion $5 ;/" \
      "$bundles/$bundle.lv2/$bundle.ttl" > "$work/newer/$bundle.lv2/$bundle.ttl"
  if cmp -s "$bundles/$bundle.lv2/$bundle.ttl" "$work/newer/$bundle.lv2/$bundle.ttl"; then
    fail "$name: no version in $bundle.ttl to raise"
    return
  fi
  for path in "$work/built:$work/newer" "$work/newer:$work/built"; do
    chosen=$(LV2_PATH=$path lv2info "$uri" 2>/dev/null | sed -n 's/^[[:space:]]*Bundle:[[:space:]]*//p')
    [ "$chosen" = "file://$work/newer/$bundle.lv2/" ] ||
      fail "$name, LV2_PATH=$path: lilv took '$chosen'"
  done
}
ns=urn:audio-effect-modules:lv2:
prefer "ducker, micro version raised" ${ns}ducker ducker "$minor" $((micro + 1))
prefer "spatializer, minor version raised" ${ns}spatializer spatializer $((minor + 1)) 0
prefer "widener mono, micro version raised" ${ns}widener-mono widener_mono "$minor" $((micro + 1))

if [ $failures != 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all version checks passed"

#!/bin/sh
# The same examples through the LV2 plug-ins of dist/lv2, rendered by
# lv2apply (lilv's command-line host), into demo/lv2/. Runs after the
# modules' examples, whose source files it takes; each result is compared
# with the module's render of the same example.
set -eu
cd "$(dirname "$0")/../../.."

out=demo/lv2
mkdir -p "$out"
LV2_PATH=$(pwd)/dist/lv2
export LV2_PATH
render=build/native-lv2/lv2/lv2render
ns=urn:audio-effect-modules:lv2:

# lv2apply reads every input from one file: the programme and its key. The
# plug-in's key is stereo; a mono key goes to both of its inputs, which
# ducks exactly as the module does with one key channel.
key=demo/ducker/key.wav
keys=$key
[ "$(od -An -tu2 -j22 -N2 "$key" | tr -d ' ')" = 1 ] && keys="$key $key"
# shellcheck disable=SC2086
"$render" merge --out "$out/ducker_programme_and_key.wav" demo/ducker/programme.wav $keys
lv2apply -i "$out/ducker_programme_and_key.wav" -o "$out/ducked.wav" ${ns}ducker
lv2apply -i "$out/ducker_programme_and_key.wav" -o "$out/ducked_mix.wav" -c mix 1 ${ns}ducker
# lv2apply writes in the encoding of its input, the modules' renders are
# 32-bit float: the sources are taken as float as well.
"$render" merge --out "$out/widener_stereo_source.wav" demo/widener/stereo_source.wav
"$render" merge --out "$out/widener_mono_source.wav" demo/widener/mono_source.wav
"$render" merge --out "$out/spatializer_source.wav" demo/spatializer/stereo_source.wav
# Width 80 is the module's amount 0.9, amount 80 % the spatializer's 0.8.
lv2apply -i "$out/widener_stereo_source.wav" -o "$out/stereo_widened.wav" -c width 80 ${ns}widener
lv2apply -i "$out/widener_mono_source.wav" -o "$out/mono_pseudo_stereo.wav" -c width 80 \
  ${ns}widener-mono
lv2apply -i "$out/spatializer_source.wav" -o "$out/crossfed.wav" -c amount 80 ${ns}spatializer

same() {
  if bin/plughost compare "$1" "$2" >/dev/null 2>&1; then echo "identical to $2"; else echo "differs from $2"; fi
}
echo "lv2: $out/ducked.wav ($(same "$out/ducked.wav" demo/ducker/ducked.wav))"
echo "lv2: $out/ducked_mix.wav ($(same "$out/ducked_mix.wav" demo/ducker/ducked_mix.wav))"
echo "lv2: $out/stereo_widened.wav ($(same "$out/stereo_widened.wav" demo/widener/stereo_widened.wav))"
echo "lv2: $out/mono_pseudo_stereo.wav ($(same "$out/mono_pseudo_stereo.wav" demo/widener/mono_pseudo_stereo.wav))"
echo "lv2: $out/crossfed.wav ($(same "$out/crossfed.wav" demo/spatializer/crossfed.wav))"

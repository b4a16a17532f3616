#!/bin/sh
# The widener's examples: a stereo scene widened, and a mono phrase turned
# into pseudo-stereo, both at amount 0.9 (plain value 80, width 1.8).
set -eu
cd "$(dirname "$0")/../../.."

out=demo/widener
mkdir -p "$out"

# The source material comes from the project's own generator (native build).
gen=$(tools/demo/generator gen_widener_demo tools/demo/gen_widener_demo.cpp)
"$gen" "$out/stereo_source.wav" "$out/mono_source.wav"

bin/plughost process dist/widener.dll --in "$out/stereo_source.wav" \
  --out "$out/stereo_widened.wav" --set 0=0.9
# A mono file gives the module one active input: the pseudo-stereo mode.
bin/plughost process dist/widener.dll --in "$out/mono_source.wav" \
  --out "$out/mono_pseudo_stereo.wav" --set 0=0.9

echo "widener: $out/stereo_widened.wav (from $out/stereo_source.wav)"
echo "widener: $out/mono_pseudo_stereo.wav (from $out/mono_source.wav)"

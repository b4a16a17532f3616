#!/bin/sh
# The spatializer's example: a stereo scene with sounds hard left, hard right
# and in the middle, crossfed at amount 0.8 for listening on headphones.
set -eu
cd "$(dirname "$0")/../../.."

out=demo/spatializer
mkdir -p "$out"

# The source material comes from the project's own generator (native build).
gen=$(tools/demo/generator gen_spatializer_demo tools/demo/gen_spatializer_demo.cpp)
"$gen" "$out/stereo_source.wav"

bin/plughost process dist/spatializer.dll --in "$out/stereo_source.wav" \
  --out "$out/crossfed.wav" --set 0=0.8

echo "spatializer: $out/crossfed.wav (from $out/stereo_source.wav)"

#!/bin/sh
# The spatializer's example: a stereo scene with sounds hard left, hard right
# and in the middle, crossfed at amount 0.8 for listening on headphones.
set -eu
cd "$(dirname "$0")/../.."

out=demo/spatializer
mkdir -p "$out"

# The source material comes from the project's own generator (native build).
gen=build/native/effects/spatializer/gen_spatializer_demo
if [ ! -x "$gen" ]; then
  if [ -f build/native/CMakeCache.txt ]; then
    cmake --build build/native --target gen_spatializer_demo >/dev/null
  else
    # No native build tree: the generator needs only the standard library.
    mkdir -p build/spatializer-demo
    gen=build/spatializer-demo/gen_spatializer_demo
    ${CXX:-c++} -O2 -I. -o "$gen" effects/spatializer/gen_spatializer_demo.cpp
  fi
fi
"$gen" "$out/stereo_source.wav"

bin/plughost process dist/spatializer.dll --in "$out/stereo_source.wav" \
  --out "$out/crossfed.wav" --set 0=0.8

echo "spatializer: $out/crossfed.wav (from $out/stereo_source.wav)"

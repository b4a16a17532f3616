#!/bin/sh
# The widener's examples: a stereo scene widened, and a mono phrase turned
# into pseudo-stereo, both at amount 0.9 (plain value 80, width 1.8).
set -eu
cd "$(dirname "$0")/../.."

out=demo/widener
mkdir -p "$out"

# The source material comes from the project's own generator (native build).
gen=build/native/effects/widener/gen_widener_demo
if [ ! -x "$gen" ]; then
  if [ -f build/native/CMakeCache.txt ]; then
    cmake --build build/native --target gen_widener_demo >/dev/null
  else
    # No native build tree: the generator needs only the standard library.
    mkdir -p build/widener-demo
    gen=build/widener-demo/gen_widener_demo
    ${CXX:-c++} -O2 -I. -o "$gen" effects/widener/gen_widener_demo.cpp
  fi
fi
"$gen" "$out/stereo_source.wav" "$out/mono_source.wav"

bin/plughost process dist/widener.dll --in "$out/stereo_source.wav" \
  --out "$out/stereo_widened.wav" --set 0=0.9
# A mono file gives the module one active input: the pseudo-stereo mode.
bin/plughost process dist/widener.dll --in "$out/mono_source.wav" \
  --out "$out/mono_pseudo_stereo.wav" --set 0=0.9

echo "widener: $out/stereo_widened.wav (from $out/stereo_source.wav)"
echo "widener: $out/mono_pseudo_stereo.wav (from $out/mono_source.wav)"

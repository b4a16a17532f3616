#!/bin/sh
# The ducker's examples: music-like tones ducked under speech-like bursts,
# once with the default program (the key only lowers the music) and once
# with mix mode on (the key is mixed into the ducked music).
set -eu
cd "$(dirname "$0")/../../.."

out=demo/ducker
mkdir -p "$out"

# The source material comes from the project's own generator (native build).
gen=$(tools/demo/generator gen_demo_signals tools/demo/gen_demo_signals.cpp)
"$gen" "$out/programme.wav" "$out/key.wav"

# The programme file fills inputs 1 and 2, the mono key file input 3; the
# module then ducks with one key channel.
bin/plughost process dist/ducker.dll --in "$out/programme.wav" --in "$out/key.wav" \
  --out "$out/ducked.wav"
# Parameter 5 is "Mix mode".
bin/plughost process dist/ducker.dll --in "$out/programme.wav" --in "$out/key.wav" \
  --out "$out/ducked_mix.wav" --set 5=1

echo "ducker: $out/ducked.wav (programme $out/programme.wav ducked under $out/key.wav)"
echo "ducker: $out/ducked_mix.wav (the same with mix mode on: key mixed in)"

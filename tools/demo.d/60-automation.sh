#!/bin/sh
# Automated renders: the widener's width swept from narrow to wide over the
# stereo phrase, and the ducker with its threshold raised half way, so the
# last speech phrase no longer ducks the music. Uses the source material of
# the widener and ducker examples (run before this one).
set -eu
cd "$(dirname "$0")/../.."

out=demo/automation
mkdir -p "$out"

# Width (parameter 0): 0.1 is width 0.2, nearly mono; 1 is width 2. Held
# narrow for half a second, then a ramp over five seconds.
cat > "$out/widener_sweep.txt" <<'AUTOMATION'
# time  parameter  value
0       0          0.1
0.5     0          0.1
5.5     0          1.0    ramp
AUTOMATION
bin/plughost process dist/widener.dll --in demo/widener/stereo_source.wav \
  --out "$out/widener_sweep.wav" --automation "$out/widener_sweep.txt"

# Threshold: the default program's -36 dB until 8 s, then 1 (-20 dB),
# above the speech, so from there on the key leaves the music alone.
cat > "$out/ducker_threshold.txt" <<'AUTOMATION'
# time  parameter    value
8       Threshold    1.0
AUTOMATION
bin/plughost process dist/ducker.dll --in demo/ducker/programme.wav --in demo/ducker/key.wav \
  --out "$out/ducker_threshold.wav" --automation "$out/ducker_threshold.txt"

echo "automation: $out/widener_sweep.wav (width swept narrow to wide, $out/widener_sweep.txt)"
echo "automation: $out/ducker_threshold.wav (threshold raised at 8 s, $out/ducker_threshold.txt)"

#!/bin/sh
# Automated renders: the widener's width swept from narrow to wide over the
# stereo phrase, and the ducker let go for the second half: its damping goes
# to 0 dB in the pause before the last speech phrase, which then leaves the
# music at full level. Uses the source material of the widener and ducker
# examples (run before this one).
set -eu
cd "$(dirname "$0")/../../.."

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

# Damping: the default program's -20 dB until 10.25 s, then 1 (0 dB), so
# the key no longer lowers the music. The speech phrases start at 2 s, 7 s
# and 11 s; the first two duck the music by 20 dB, the last one not at all.
# The change comes in the pause after the second phrase, once the ducker
# has risen back to full level: raised while the music is ducked, the
# damping would step the gain up at once or leave it at the old floor
# until the next phrase.
cat > "$out/ducker_release.txt" <<'AUTOMATION'
# time  parameter    value
10.25   Damping      0dB
AUTOMATION
bin/plughost process dist/ducker.dll --in demo/ducker/programme.wav --in demo/ducker/key.wav \
  --out "$out/ducker_release.wav" --automation "$out/ducker_release.txt"

echo "automation: $out/widener_sweep.wav (width swept narrow to wide, $out/widener_sweep.txt)"
echo "automation: $out/ducker_release.wav (damping to 0 dB at 10.25 s: the last phrase leaves the music alone, $out/ducker_release.txt)"

#!/bin/sh
# The "Voice over music" sinks in a PipeWire session of the test's own
# (pipewire_session.sh), installed as a user installs them, with
# WirePlumber linking the players:
# - the mixer sink (music on FL FR, voice on RL RR) takes a 4-channel noise
#   (programme and key) as lv2apply takes it and gives the same output, bit
#   for bit (aligned at the first non-zero frames, offset printed);
# - a stereo noise played into the music sink alone comes out as lv2apply
#   renders it with a silent key, bit for bit: the music does not key
#   itself (with the loop's remixing on it is upmixed into the key and
#   ducks itself);
# - a steady tone in the music sink and a tone burst in the voice sink, two
#   players: the music falls by the damping the file sets while the voice
#   is there, stays down for the hold after it, and rises back over the
#   rise time (levels within 0.5 dB, times within a few 10 ms windows; see
#   pipewire_wav.py's ducking command).
# Argument: the native-lv2 build directory.
set -u
build=$1
. "$(dirname "$0")/pipewire_session.sh"
wav() { python3 "$(dirname "$0")/pipewire_wav.py" "$@"; }
trap pw_session_stop EXIT
pw_session_start "$(mktemp -d)" || pw_fail "PipeWire did not start"
pw_install_sinks "$build"
prefix=audio_effect_modules
pw_start_sinks $prefix.voice_over_music $prefix.music $prefix.voice
pw_wait_for "the voice loop's link into the mixer's key channels" \
  sh -c "pw-link -l | grep -q '^$prefix.voice_over_music:playback_RR'" ||
  pw_fail "the voice sink is not linked to the mixer"

conf="$XDG_CONFIG_HOME/pipewire/audio-effect-modules.conf.d/voice-over-music.conf"
control() { sed -n "s/^ *$1 = \\([-0-9.e]*\\)\$/\\1/p" "$conf"; }
controls=""
for symbol in threshold damping fall rise hold; do
  value=$(control $symbol)
  [ -n "$value" ] || pw_fail "voice-over-music.conf sets no $symbol"
  controls="$controls -c $symbol $value"
done
ms_to_s() { awk -v ms="$1" 'BEGIN { printf "%.3f", ms / 1000 }'; }
uri=urn:audio-effect-modules:lv2:ducker
failures=0

render() {
  # shellcheck disable=SC2086
  lv2apply -i "$1" -o "$2" $controls $uri > "$pw_work/log/lv2apply.log" 2>&1 ||
    pw_fail "lv2apply: $(cat "$pw_work/log/lv2apply.log")"
}

echo "4-channel noise into the mixer ($controls):"
wav signal "$pw_work/both.wav" --channels 4
render "$pw_work/both.wav" "$pw_work/both.expected.wav"
play_and_compare() {
  pw_record_start "$pw_work/$2.recorded.wav"
  pw_play "$1" "$pw_work/$2.wav"
  pw_record_stop
  wav compare "$pw_work/$2.expected.wav" "$pw_work/$2.recorded.wav"
}
pw_with_retries play_and_compare $prefix.voice_over_music both || failures=$((failures + 1))

echo "stereo noise into the music sink alone:"
wav signal "$pw_work/music.wav"
wav signal "$pw_work/music4.wav" --channels 4 --key-channels 2
render "$pw_work/music4.wav" "$pw_work/music.expected.wav"
pw_with_retries play_and_compare $prefix.music music || failures=$((failures + 1))

echo "a steady tone into the music sink, a burst into the voice sink:"
burst=1.0
wav tone "$pw_work/tone.wav" --seconds 30 --level -12
wav burst "$pw_work/burst.wav" --start 0.5 --seconds $burst --total 2.0 --level -12
wav tone "$pw_work/tone.short.wav" --seconds 5 --level -12
wav merge "$pw_work/tone_burst.wav" "$pw_work/tone.short.wav" "$pw_work/burst.wav" --start 1
render "$pw_work/tone_burst.wav" "$pw_work/ducked.expected.wav"
hold=$(ms_to_s "$(control hold)")
rise=$(ms_to_s "$(control rise)")
fall=$(ms_to_s "$(control fall)")
duck_and_measure() {
  pw_record_start "$pw_work/ducked.wav"
  pw-play --target $prefix.music "$pw_work/tone.wav" > "$pw_work/log/music.log" 2>&1 &
  music=$!
  pw_pids="$pw_pids $music"
  pw_wait_for "the music player's link" sh -c "pw-link -l | grep -q '^pw-play:output_FR'" ||
    pw_fail "the music player was not linked"
  pw_play $prefix.voice "$pw_work/burst.wav"
  pw_after=$(awk -v h="$hold" -v r="$rise" 'BEGIN { printf "%d", (h + r + 1.5) * 48000 * 8 }')
  pw_target=$(($(pw_file_size "$pw_work/ducked.wav") + pw_after))
  pw_wait_for "the release to be recorded" \
    sh -c "[ \$(stat -c %s '$pw_work/ducked.wav') -ge $pw_target ]" || pw_fail "the recording stalled"
  pw_end "$music"
  pw_record_stop
  wav ducking "$pw_work/ducked.expected.wav" "$pw_work/ducked.wav" --damping "$(control damping)" \
    --hold "$hold" --rise "$rise" --fall "$fall" --burst $burst --music -12
}
pw_with_retries duck_and_measure || failures=$((failures + 1))

if [ $failures != 0 ]; then
  pw_show_logs
  echo "$failures failed"
  exit 1
fi
echo "the voice ducks the music as configured"

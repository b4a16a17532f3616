#!/bin/sh
# The "Headphone crossfeed" and "Wider speakers" sinks in a PipeWire session
# of the test's own (pipewire_session.sh), installed as a user installs
# them: a noise with silence at both ends, played into each sink with
# pw-play and recorded from the null sink behind it, must come out as
# lv2apply renders the same file with the controls the sink's file sets,
# bit for bit: the graph passes float samples through unchanged (volumes at
# 1). The recording starts before the signal, so the two are aligned at
# their first non-zero frames and the offset is printed; the last 0.25 s
# (silence in, the filter's decay out) are left out, since pw-play drops
# the last partial quantum of a file. A recording with a dropout (a player
# late on a busy machine) is made again.
# Argument: the native-lv2 build directory.
set -u
build=$1
. "$(dirname "$0")/pipewire_session.sh"
wav() { python3 "$(dirname "$0")/pipewire_wav.py" "$@"; }
trap pw_session_stop EXIT
pw_session_start "$(mktemp -d)" || pw_fail "PipeWire did not start"
pw_install_sinks "$build"
pw_start_sinks audio_effect_modules.headphone_crossfeed audio_effect_modules.wider_speakers

# control VALUE of SYMBOL as the installed sink file sets it.
control() {
  sed -n "s/^ *$2 = \\([-0-9.e]*\\)\$/\\1/p" \
    "$XDG_CONFIG_HOME/pipewire/audio-effect-modules.conf.d/$1.conf"
}

failures=0
check_sink() {
  file=$1 node=$2 uri=$3 symbol=$4
  shift 4
  value=$(control "$file" "$symbol")
  [ -n "$value" ] || { echo "FAIL: $file.conf sets no $symbol"; failures=$((failures + 1)); return; }
  wav signal "$pw_work/$file.in.wav"
  lv2apply -i "$pw_work/$file.in.wav" -o "$pw_work/$file.expected.wav" -c "$symbol" "$value" \
    "urn:audio-effect-modules:lv2:$uri" > "$pw_work/log/lv2apply.log" 2>&1 ||
    pw_fail "lv2apply $uri: $(cat "$pw_work/log/lv2apply.log")"
  echo "$file ($symbol $value):"
  pw_with_retries play_and_compare || failures=$((failures + 1))
}
play_and_compare() {
  pw_record_start "$pw_work/$file.recorded.wav"
  pw_play "audio_effect_modules.$node" "$pw_work/$file.in.wav"
  pw_record_stop
  wav compare "$pw_work/$file.expected.wav" "$pw_work/$file.recorded.wav"
}
check_sink headphone-crossfeed headphone_crossfeed spatializer amount
check_sink wider-speakers wider_speakers widener width

if [ $failures != 0 ]; then
  pw_show_logs
  echo "$failures failed"
  exit 1
fi
echo "both sinks render as lv2apply does"

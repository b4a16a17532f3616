#!/bin/sh
# The "Headphone crossfeed" and "Wider speakers" sinks in a PipeWire session
# of the test's own (pipewire_session.sh), installed as a user installs
# them: a noise with silence at both ends, played with pw-play into the
# crossfeed as the default sink (wpctl set-default), once more after a live
# change of its amount (pw-cli set-param), and into the wider speakers by
# name, and recorded from the null sink behind them, must come out as
# lv2apply renders the same file with the controls the sink has, bit for
# bit: the graph passes float samples through unchanged (volumes at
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
# check_sink FILE NODE URI SYMBOL [VALUE]: VALUE is the control's value in
# the sink now, the file's when not given. NODE "default" plays to the
# default sink.
check_sink() {
  file=$1 node=$2 uri=$3 symbol=$4
  value=${5:-$(control "$file" "$symbol")}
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
  if [ "$node" = default ]; then
    pw-play "$pw_work/$file.in.wav" >> "$pw_work/log/play.log" 2>&1 || pw_fail "pw-play failed"
  else
    pw_play "audio_effect_modules.$node" "$pw_work/$file.in.wav"
  fi
  pw_record_stop
  wav compare "$pw_work/$file.expected.wav" "$pw_work/$file.recorded.wav"
}
# The crossfeed as the default sink, chosen as a user does, with the amount
# of its file and then with an amount changed while it runs.
crossfeed=$(pw_node_id audio_effect_modules.headphone_crossfeed)
wpctl set-default "$crossfeed" || pw_fail "wpctl set-default $crossfeed failed"
pw_wait_for "the crossfeed to be the default sink" \
  sh -c 'pw-metadata 0 default.audio.sink | grep -q audio_effect_modules.headphone_crossfeed' ||
  pw_fail "wpctl set-default had no effect"
check_sink headphone-crossfeed default spatializer amount
pw-cli set-param "$crossfeed" Props '{ params = [ "spatializer:amount" 30 ] }' > /dev/null ||
  pw_fail "pw-cli set-param failed"
pw_wait_for "the amount to change" \
  sh -c "pw-cli enum-params $crossfeed Props | grep -A1 '\"spatializer:amount\"' | grep -q 'Float 30'" ||
  pw_fail "the amount did not change"
check_sink headphone-crossfeed default spatializer amount 30
# The sinks' outputs follow the default sink: with the crossfeed as the
# default, the wider speakers play through it. The null sink is made the
# default again first.
wider_on_headphones() {
  # The peers listed under the output's ports.
  links=$(pw-link -l | awk '/^[^ ]/ { on = /^audio_effect_modules\.wider_speakers\.output:/ }
    on && /^ / { print }')
  echo "$links" | grep -q 'test_headphones:playback_FR' && ! echo "$links" | grep -q crossfeed
}
wpctl set-default "$(pw_node_id test_headphones)" || pw_fail "wpctl set-default failed"
pw_wait_for "the wider speakers' output on the null sink alone" wider_on_headphones ||
  pw_fail "the wider speakers' output did not move"
check_sink wider-speakers wider_speakers widener width

if [ $failures != 0 ]; then
  pw_show_logs
  echo "$failures failed"
  exit 1
fi
echo "both sinks render as lv2apply does"

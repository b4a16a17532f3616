#!/bin/sh
# Each LV2 plug-in live in a host we did not write: jalv (its console
# build) under a JACK server of this test's own (the dummy driver, 48 kHz,
# never a sound device), in a temporary folder that is removed afterwards.
# jack_loop plays tones in and records the plug-in's outputs; once they show
# the starting setting, a control is changed by a command on jalv's
# console, and the recording must follow. The server runs with periods of
# 64 frames, then 16. Every process this test starts is stopped by its id,
# whatever happens.
# Arguments: the directory holding the bundles, the jack_loop program.
set -u
bundles=$1
loop=$2
for tool in jackd jalv jack_lsp; do
  command -v $tool >/dev/null || { echo "$tool is missing (tools/setup)"; exit 1; }
done

work=$(mktemp -d)
jackd_pid=""
jalv_pid=""
stop() {
  # stop PID: ends one process of ours and waits for it (at most 30 s).
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null
  n=0
  while kill -0 "$1" 2>/dev/null && [ $n -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
  kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}
cleanup() {
  exec 3>&- 2>/dev/null
  stop "$jalv_pid"
  stop "$jackd_pid"
  # A server that had to be killed leaves its semaphores, named after it.
  rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_*
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The server and its clients keep their files here; the server's name is
# ours alone, and no client may start a server of its own.
export HOME="$work" TMPDIR="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work"
export JACK_DEFAULT_SERVER="lv2test-$$-$(date +%s)"
export JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$bundles"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  limit=$(($1 * 10))
  shift
  n=0
  until "$@" >/dev/null 2>&1; do
    n=$((n + 1))
    [ $n -lt $limit ] || return 1
    sleep 0.1
  done
}

has_port() { jack_lsp 2>/dev/null | grep -qx "$1"; }

start_server() {
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$1" \
    > "$work/jackd.log" 2>&1 &
  jackd_pid=$!
  # The server leaves this script's process group, so if the script is
  # killed outright (no trap runs) a watcher in a process session of its
  # own (setsid) stops it:
  # once this script is gone, the server, if it is still ours, and its files.
  setsid sh -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
    if grep -q "$3" "/proc/$2/cmdline" 2>/dev/null; then kill "$2"; fi
    rm -f /dev/shm/jack_sem.*_"$3"_*
    rm -rf "$4"' watcher $$ "$jackd_pid" "$JACK_DEFAULT_SERVER" "$work" \
    < /dev/null > /dev/null 2>&1 &
  wait_until 60 has_port system:playback_1 ||
    { echo "the JACK server did not start:"; cat "$work/jackd.log"; exit 1; }
}

# live NAME URI SETTINGS COMMAND TO FROM BEFORE AFTER
#   SETTINGS: jalv -c words; COMMAND: the console line that changes the
#   control; TO: PORT=HZ words (the plug-in's inputs); FROM: its recorded
#   outputs; BEFORE, AFTER: jack_loop's conditions.
live() {
  name=$1 uri=$2 settings=$3 command=$4 to=$5 from=$6 before=$7 after=$8
  client=fx$$
  rm -f "$work/ready" "$work/go" "$work/console"
  mkfifo "$work/console"
  set --
  for s in $settings; do set -- "$@" -c "$s"; done
  # Lines of jalv's output as they come (stdbuf), not when it ends.
  stdbuf -oL jalv -x -n "$client" "$@" "$uri" < "$work/console" > "$work/jalv.log" 2>&1 &
  jalv_pid=$!
  exec 3> "$work/console"
  first=${from%% *}
  if ! wait_until 60 has_port "$client:${first#*:}"; then
    fail "$name: jalv did not come up: $(cat "$work/jalv.log")"
  else
    set -- --window 4800 --timeout 30 --before "$before" --after "$after" \
      --ready "$work/ready" --go "$work/go"
    for t in $to; do set -- "$@" --to "$client:$t"; done
    for f in $from; do set -- "$@" --from "$client:${f#*:}"; done
    "$loop" "$@" > "$work/loop.log" 2>&1 &
    loop_pid=$!
    if wait_until 120 test -e "$work/ready"; then
      echo "$command" >&3
      touch "$work/go"
    fi
    if wait "$loop_pid"; then
      echo "ok: $name: $(tr '\n' ' ' < "$work/loop.log")"
      # jalv's console echoes the control it set.
      symbol=${command%% *}
      value=${command##* }
      wait_until 30 grep -q "^> $symbol = $value" "$work/jalv.log" ||
        fail "$name: jalv's console did not take '$command': $(cat "$work/jalv.log")"
    else
      fail "$name: $(cat "$work/loop.log")"
      sed 's/^/    jalv: /' "$work/jalv.log"
    fi
  fi
  exec 3>&-
  # jalv ends at the end of its console input.
  if ! wait_until 30 sh -c "! kill -0 $jalv_pid"; then
    fail "$name: jalv did not end when its console closed"
  fi
  stop "$jalv_pid"
  jalv_pid=""
  rm -f "$work/console"
}

ns=urn:audio-effect-modules:lv2:
cases() {
  # The widener from mono (width -100) to the image as it is: a tone on the
  # left only comes back on the left only.
  live "widener, period $1" ${ns}widener "width=-100" "width = 0" \
    "in_l=440 in_r=0" "x:out_l x:out_r" "d<0.001*r0" "r1<0.001*r0"
  # Mono to stereo: no delayed copy, then twice it: the sides differ.
  live "widener mono, period $1" ${ns}widener-mono "width=-100" "width = 100" \
    "in=2000" "x:out_l x:out_r" "d<0.001*r0" "d>0.3*r0"
  # The crossfeed off (amount 0: dry), then full: the left reaches the right.
  live "spatializer, period $1" ${ns}spatializer "amount=0" "amount = 100" \
    "in_l=300 in_r=0" "x:out_l x:out_r" "r1<0.001*r0" "r1>0.1*r0"
  # A key at -34 dB, far above a threshold of -90 dB, holds the programme
  # 60 dB down; a threshold of -20 dB lets it rise back after the hold.
  live "ducker, period $1" ${ns}ducker "threshold=-90 damping=-60 hold=100 rise=100" \
    "threshold = -20" "in_l=220 in_r=220 key_l=0 key_r=1000@0.02" "x:out_l x:out_r" \
    "r0<0.001" "r0>0.3"
}

for period in 64 16; do
  start_server $period
  cases $period
  stop "$jackd_pid"
  jackd_pid=""
done

if [ $failures != 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "every plug-in followed its control in jalv"

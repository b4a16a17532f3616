#!/bin/sh
# The Linux launcher as a new user meets it: an editor under xvfb-run -a
# while a run without a display still holds the Wine server; the progress
# bar on a terminal (standard error on a pseudo-terminal) against the same
# render piped; paths outside ASCII echoed as typed; a folder given as a
# file; the launcher reached through a symlink; the validator's default job
# count under a narrowed processor affinity.
# Arguments: the launcher, plughost.exe, the folder of the modules.
set -u
launcher=$1
PLUGHOST_EXE=$2
export PLUGHOST_EXE
dist=$3
export WINEDEBUG=-all

work=$(mktemp -d)
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  # The test's own Wine servers end before their prefix goes.
  for prefix in "$work/prefix" "$work"/prefix/plughost-display/* "$work/fresh" "$work"/fresh/plughost-display/*; do
    [ -f "$prefix/system.reg" ] && WINEPREFIX=$prefix wineserver -w 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
# A prefix of the test's own, so no other program's Wine server (with a
# display or without) is met: the registry of the user's prefix, its drive C
# shared.
base=${WINEPREFIX:-$HOME/.wine}
mkdir prefix
for file in system.reg user.reg userdef.reg .update-timestamp; do
  if [ -f "$base/$file" ]; then cp "$base/$file" prefix/; fi
done
ln -s "$base/drive_c" prefix/drive_c
ln -s "$base/dosdevices" prefix/dosdevices
WINEPREFIX=$work/prefix
export WINEPREFIX
cp "$dist/widener.dll" widener.dll

failures=0
fail() {
  echo "FAIL $1"
  shift
  for line in "$@"; do echo "  $line"; done
  failures=$((failures + 1))
}
has() { case $1 in *"$2"*) return 0 ;; *) return 1 ;; esac; }
now() { date +%s%N; }

# le32 N, le16 N: little-endian bytes for printf.
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"; }
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"; }
# silence FILE FRAMES CHANNELS: a 16-bit WAV file of silence at 44.1 kHz.
silence() {
  bytes=$(($2 * $3 * 2))
  { printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16; le16 1; le16 "$3"; le32 44100
    le32 $((44100 * $3 * 2)); le16 $(($3 * 2)); le16 16; printf 'data'; le32 "$bytes"
    head -c "$bytes" /dev/zero; } > "$1"
}
silence short.wav 4410 2

# ---- an editor with a display while a run without one holds the server ----
# The holder waits on standard input (a FIFO kept open here), so the Wine
# server it started without a display is alive all through the editor runs.
mkfifo hold
env -u DISPLAY sh "$launcher" process widener.dll --in - --out held.wav < hold > held.out 2>&1 &
holder=$!
exec 3> hold
# (The programs started meanwhile get no copy of the FIFO's writing end, or
# a Wine process that outlives them would keep the holder waiting.)
env -u DISPLAY sh "$launcher" editor widener.dll --screenshot none.png > nodisplay.out 2> nodisplay.err 3>&-
status=$?
[ "$status" -eq 1 ] || fail "editor without a display: status $status, expected 1" "$(cat nodisplay.err)"
has "$(cat nodisplay.err)" "no display (on Linux, run the editor under xvfb-run -a)" ||
  fail "editor without a display: says how to get one" "$(cat nodisplay.err)"
for try in 1 2; do
  xvfb-run -a sh "$launcher" editor widener.dll --set 0=0.75 --screenshot "shown$try.png" > shown.out 2> shown.err 3>&-
  status=$?
  if [ "$status" -ne 0 ] || [ ! -s "shown$try.png" ]; then
    fail "editor under xvfb-run -a while a run without a display holds the server (try $try): status $status" \
      "$(cat shown.err)"
  fi
done
# Without the launcher, straight through Wine in the held prefix, the editor
# with a display meets the server bound to none: the message says so, and
# does not send the user to the display already there.
xvfb-run -a sh -c 'wine "$PLUGHOST_EXE" editor widener.dll --screenshot bare.png' > bare.out 2> bare.err 3>&-
status=$?
[ "$status" -eq 1 ] || fail "editor through Wine alone: status $status, expected 1" "$(cat bare.err)"
has "$(cat bare.err)" "the Wine server of this prefix was started without a display" ||
  fail "editor through Wine alone: says why there is no window" "$(cat bare.err)"
has "$(cat bare.err)" "xvfb-run" && fail "editor through Wine alone: no advice to use a display it has" "$(cat bare.err)"
cat short.wav >&3
exec 3>&-
wait "$holder"
status=$?
holder=
[ "$status" -eq 0 ] || fail "the run without a display: status $status" "$(cat held.out)"

# ---- the progress bar on a terminal ----
# 30 s of stereo audio renders in a few hundredths of a second; the bar may
# not slow it, nor be drawn more than a few times a second.
silence long.wav 1323000 2
# render_seconds FILE: the "in S s" figure of the summary line.
render_seconds() { sed -n 's/.* in \([0-9.]*\) s (.*/\1/p' "$1" | head -n 1; }
# Each kind of run twice, the quicker one counted, so that a busy spell of
# the machine in one run does not decide.
piped= piped_wall= pty= pty_wall= draws=
for round in 1 2; do
  start=$(now)
  sh "$launcher" process widener.dll --in long.wav --out piped.wav > piped.out 2> piped.err || break
  wall=$(( ($(now) - start) / 1000000 ))
  seconds=$(render_seconds piped.out)
  if [ -z "$piped" ] || awk -v a="$seconds" -v b="$piped" 'BEGIN { exit !(a < b) }'; then piped=$seconds; fi
  if [ -z "$piped_wall" ] || [ "$wall" -lt "$piped_wall" ]; then piped_wall=$wall; fi
  rm -f pty.wav
  start=$(now)
  script -qec "sh '$launcher' process widener.dll --in long.wav --out pty.wav > pty.out" /dev/null < /dev/null \
    > pty.err
  wall=$(( ($(now) - start) / 1000000 ))
  [ -s pty.wav ] || break
  seconds=$(render_seconds pty.out)
  if [ -z "$pty" ] || awk -v a="$seconds" -v b="$pty" 'BEGIN { exit !(a < b) }'; then pty=$seconds; fi
  # At most four draws a second of the whole run, and a clear at the end.
  count=$(tr -cd '%' < pty.err | wc -c)
  if [ "$count" -gt $((wall * 4 / 1000 + 2)) ]; then
    fail "the bar was drawn $count times in $wall ms"
  fi
  if [ -z "$pty_wall" ] || [ "$wall" -lt "$pty_wall" ]; then pty_wall=$wall; fi
done
if [ -z "$pty" ] || [ -z "$piped" ]; then
  fail "renders for the progress bar" "$(cat piped.err)" "$(cat pty.err)"
else
  # The render with the bar against the render without: within ten times
  # (or half a second, for a piped render too quick to time).
  if ! awk -v a="$pty" -v b="$piped" 'BEGIN { exit !(a <= 10 * (b > 0.05 ? b : 0.05)) }'; then
    fail "render with standard error on a terminal took ${pty} s against ${piped} s piped" "$(cat pty.out)"
  fi
  # The whole run, Wine's start included, within three times the piped
  # one's (and two seconds, for a loaded machine).
  if [ "$pty_wall" -gt $((3 * piped_wall + 2000)) ]; then
    fail "the run on a terminal took $pty_wall ms against $piped_wall ms piped"
  fi
fi

# ---- paths outside ASCII, echoed as typed ----
mkdir -p "sp ace/ñnö"
cp short.wav "sp ace/ñnö/my song é.wav"
out=$(LC_ALL=C.UTF-8 sh "$launcher" process widener.dll --in "sp ace/ñnö/my song é.wav" \
  --out "sp ace/ñnö/out ü.wav" 2>&1)
has "$out" "<- sp ace/ñnö/my song é.wav (" || fail "an input outside ASCII as typed" "$out"
has "$out" "-> sp ace/ñnö/out ü.wav" || fail "an output outside ASCII as typed" "$out"
[ -s "sp ace/ñnö/out ü.wav" ] || fail "the output outside ASCII is written"
err=$(LC_ALL=C.UTF-8 sh "$launcher" process widener.dll --in "sp ace/ñnö/none é.wav" --out x.wav 2>&1)
has "$err" "plughost: sp ace/ñnö/none é.wav: cannot open" || fail "a missing file outside ASCII as typed" "$err"

# ---- a folder given as a file ----
mkdir folder folder.dll
for args in "process widener.dll --in folder --out x.wav" "info folder.dll" \
    "process widener.dll --in short.wav --out x.wav --automation folder" \
    "process widener.dll --in short.wav --out x.wav --state-in folder"; do
  # shellcheck disable=SC2086
  err=$(sh "$launcher" $args 2>&1)
  status=$?
  [ "$status" -eq 3 ] || fail "a folder ($args): status $status, expected 3" "$err"
  has "$err" "it is a folder, not a file" || fail "a folder ($args) is said to be one" "$err"
  has "$err" "Permission denied" && fail "a folder ($args) is no denied permission" "$err"
done

# ---- the launcher through a symlink finds its dist/ ----
ln -s "$(cd "$(dirname "$launcher")" && pwd)/$(basename "$launcher")" linked-plughost
out=$(env -u PLUGHOST_EXE sh linked-plughost --version 2>&1)
has "$out" "plughost " || fail "a symlinked launcher runs the program beside its own folder" "$out"

# ---- the validator's default jobs: the processors it may run on ----
out=$(taskset -c 0 sh "$launcher" validate widener.dll --only record.fields --no-editor 2>&1)
has "$out" ", 1 job" || fail "validate pinned to one processor runs one job" "$out"

# ---- the editor as the first program of a new prefix ----
# The launcher makes the user's prefix without a display, then the
# display's prefix from its registry: which must be complete by then.
mkdir fresh
WINEPREFIX=$work/fresh xvfb-run -a sh "$launcher" editor widener.dll --screenshot fresh.png > fresh.out 2> fresh.err 3>&-
status=$?
if [ "$status" -ne 0 ] || [ ! -s fresh.png ]; then
  fail "editor under xvfb-run -a as the first program of a new prefix: status $status" "$(cat fresh.err)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures launcher session check(s) failed"
  exit 1
fi
echo "launcher session: all checks passed"

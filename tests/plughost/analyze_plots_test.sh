#!/bin/sh
# plughost analyze through the Linux launcher: the plots come out as PNG
# files beside their CSV figures (gnuplot must accept every script the host
# writes), the summary names them, and a failed measurement draws nothing.
# Arguments: the launcher, plughost.exe, the directory of the modules.
set -u
launcher=$1
PLUGHOST_EXE=$2
export PLUGHOST_EXE
modules=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
is_png() {
  # The eight-byte PNG signature.
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
}

# A fixed filter (response and impulse plots) and a keyed module (gain plot),
# the second written into the same directory.
sh "$launcher" analyze "$modules/widener.dll" --inputs 1 --out "$work/plots" --name mono \
  > "$work/out1" 2> "$work/err1"
status=$?
[ "$status" -eq 0 ] || fail "widener: status $status: $(cat "$work/err1")"
sh "$launcher" analyze "$modules/ducker.dll" --out "$work/plots" > "$work/out2" 2> "$work/err2"
status=$?
[ "$status" -eq 0 ] || fail "ducker: status $status: $(cat "$work/err2")"
for name in mono_response mono_impulse ducker_gain; do
  png="$work/plots/$name.png"
  if [ ! -s "$png" ]; then
    fail "$name: no plot"
  elif ! is_png "$png"; then
    fail "$name: not a PNG file"
  fi
  [ -s "$work/plots/$name.csv" ] || fail "$name: no CSV figures"
  grep -q "plot: $png" "$work/out1" "$work/out2" || fail "$name: the summary does not name $png"
done
# The mono input's outputs in mid and side, drawn from the response's CSV.
is_png "$work/plots/mono_midside.png" || fail "mono_midside: no plot"
grep -q "plot: $work/plots/mono_midside.png" "$work/out1" || fail "mono_midside: the summary does not name it"
# Only the plots of its own run are drawn again.
grep -q "mono_" "$work/out2" && fail "the second run drew the first run's plots again"
[ -s "$work/err1" ] && fail "widener: messages on standard error: $(cat "$work/err1")"

# A refused measurement: exit status of plughost, and no plot drawn.
if sh "$launcher" analyze "$modules/widener.dll" --inputs 5 --out "$work/refused" \
    > "$work/out3" 2> "$work/err3"; then
  fail "--inputs 5 was accepted"
fi
grep -q "the module has 2 inputs" "$work/err3" || fail "--inputs 5: $(cat "$work/err3")"
ls "$work/refused"/*.png > /dev/null 2>&1 && fail "--inputs 5 left plots"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "analyze plots: all passed"

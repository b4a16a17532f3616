#!/bin/sh
# Every command of README runs as written. The commands are taken from the
# README itself, so the two cannot drift apart:
#   - every fenced block marked `sh` is a script of commands; each runs
#     with bash (errexit, pipefail) in a scratch folder of its own that
#     looks like the project's folder (bin, dist, build, tools) and holds
#     the files the examples name (song.wav, voice.wav, mix.wav, mono.wav);
#     a block made only of make commands runs in the project's folder;
#   - HOME is a folder of the scratch folder, so nothing reaches the real
#     home (make install-lv2 installs into the scratch HOME's ~/.lv2);
#   - a block fails when a command fails or when any output says
#     "warning:" (the examples must run clean);
#   - a block whose first line starts with "# not run by make test" is
#     left out, and says so; blocks marked `text` are output, not commands;
#     any other fence, or an indented code block, fails the test, so no
#     command can hide from it;
#   - the drag example must move the spatializer's amount as README says.
# All of it runs on a virtual display of its own (the editor examples open
# windows), in the Wine prefix WINEPREFIX (by default build/windows/wine-readme),
# whose server is stopped at the end; the blocks' own HOME leaves it alone.
# Arguments: README, the project's folder, the folder of the modules (dist).
set -u
readme=$1
project=$(cd "$2" && pwd)
dist=$(cd "$3" && pwd)

if [ -z "${README_TEST_DISPLAY:-}" ]; then
  README_TEST_DISPLAY=1
  export README_TEST_DISPLAY
  # A prefix of its own: its server is bound to this display, and is
  # stopped at the end.
  WINEPREFIX=${WINEPREFIX:-$project/build/windows/wine-readme}
  mkdir -p "$WINEPREFIX"
  export WINEPREFIX
  exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    sh "$0" "$@"
    status=$?
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    exit $status' "$0" "$@"
fi

export WINEDEBUG=-all
# bin/plughost runs dist/plughost.exe; where the build puts the modules
# elsewhere, the host of that folder.
if [ "$dist" != "$project/dist" ]; then
  PLUGHOST_EXE=$dist/plughost.exe
  export PLUGHOST_EXE
else
  unset PLUGHOST_EXE
fi
# A make command that has to build uses few cores (the machine runs other
# tests meanwhile).
JOBS=2
export JOBS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# ---- the blocks of README ----
# blocks/list: one line per fenced block: number, first line, info string.
mkdir "$work/blocks"
awk -v dir="$work/blocks" '
  function blank(s) { return s ~ /^[ \t]*$/ }
  /^```/ {
    if (!fenced) {
      fenced = 1; count++
      info = substr($0, 4); sub(/[ \t]+$/, "", info)
      file = sprintf("%s/%03d", dir, count)
      printf "%03d %d %s\n", count, NR + 1, (info == "" ? "-" : info) > (dir "/list")
      printf "" > file
    } else {
      fenced = 0; close(file)
    }
    previousBlank = 0; next
  }
  fenced { print > file; next }
  # An indented code block starts after a blank line (README has no lists
  # whose items go on in indented lines).
  /^    / && previousBlank { printf "%d\n", NR > (dir "/indented") }
  { previousBlank = blank($0) }
  END { if (fenced) printf "%d\n", NR > (dir "/unclosed") }
' "$readme"

if [ -s "$work/blocks/unclosed" ]; then
  fail "README: a fenced block is not closed"
fi
if [ -s "$work/blocks/indented" ]; then
  for line in $(cat "$work/blocks/indented"); do
    fail "README line $line: an indented code block; fence it as sh (commands, run by this test) or text (output)"
  done
fi
[ -s "$work/blocks/list" ] || fail "README: no fenced blocks"

# ---- the input files ----
mkdir "$work/inputs"
if ! ${CXX:-c++} -O1 -I"$project" -o "$work/readme_inputs" "$project/tests/readme/readme_inputs.cpp" \
    > "$work/compile.log" 2>&1; then
  fail "the input generator does not build: $(cat "$work/compile.log")"
elif ! (cd "$work/inputs" && "$work/readme_inputs"); then
  fail "the input generator failed"
fi

# The Wine prefix and its server are made once, with the real HOME.
if ! "$project/bin/plughost" --version > "$work/version" 2>&1; then
  fail "bin/plughost --version: $(cat "$work/version")"
fi

# only_make FILE: true when every command of the block is a make command.
only_make() {
  awk '
    /^[ \t]*(#|$)/ { next }
    { commands++ }
    !/^make( |$)/ { other = 1 }
    END { exit (commands > 0 && !other) ? 0 : 1 }
  ' "$1"
}

ran=0
skipped=0
while read -r number line info; do
  block=$work/blocks/$number
  case $info in
    sh) ;;
    text) continue ;;
    *) fail "README line $((line - 1)): a block fenced as '$info'; use sh (commands) or text (output)"; continue ;;
  esac
  if [ ! -s "$block" ]; then
    fail "README line $line: an empty sh block"
    continue
  fi
  if head -n 1 "$block" | grep -q '^# not run by make test'; then
    echo "README line $line: not run ($(head -n 1 "$block" | sed 's/^# not run by make test:* *//'))"
    skipped=$((skipped + 1))
    continue
  fi
  folder=$work/run_$number
  mkdir "$folder" "$folder/home"
  cp "$work/inputs"/*.wav "$folder/"
  ln -s "$project/bin" "$project/build" "$project/tools" "$folder/"
  ln -s "$dist" "$folder/dist"
  where=$folder
  only_make "$block" && where=$project
  (cd "$where" && HOME=$folder/home bash -e -o pipefail "$block" < /dev/null) > "$folder/output" 2>&1
  status=$?
  ran=$((ran + 1))
  if [ "$status" -ne 0 ]; then
    fail "README line $line: the block ends with status $status"
    sed 's/^/  | /' "$block"
    tail -n 20 "$folder/output" | sed 's/^/  > /'
  elif grep -q 'warning:' "$folder/output"; then
    fail "README line $line: a warning"
    grep 'warning:' "$folder/output" | sed 's/^/  > /'
  fi
done < "$work/blocks/list"

# ---- what the examples say they do ----
# The drag example moves the spatializer's slider from 100 % to about 40 %:
# its command, run again with --trace, reports that amount as the last
# parameter change, and its picture is not the one at the program's amount.
dragged=$(ls "$work"/run_*/spatializer_dragged.png 2>/dev/null | head -n 1)
if [ -z "$dragged" ]; then
  fail "no example wrote spatializer_dragged.png"
else
  folder=$(dirname "$dragged")
  block=$work/blocks/${folder##*/run_}
  # The block's commands with their continued lines joined; the one that
  # drags.
  command=$(awk '{ line = line $0 } /\\$/ { sub(/\\$/, "", line); next } { print line; line = "" }' "$block" |
    grep -e '--drag' | grep 'spatializer_dragged.png')
  amount=$(cd "$folder" && HOME=$folder/home bash -c "$command --trace" < /dev/null 2>&1 |
    sed -n 's/.*(ParameterChanged) index 0 .* opt \([-0-9.e]*\) .*/\1/p' | tail -n 1)
  if [ -z "$amount" ]; then
    fail "the drag example changes no parameter: $command"
  elif ! awk -v a="$amount" 'BEGIN { exit (a >= 0.3 && a <= 0.5) ? 0 : 1 }'; then
    fail "the drag example leaves the amount at $amount, not about 0.4"
  fi
  if cmp -s "$dragged" "$folder/spatializer.png"; then
    fail "the drag example leaves the spatializer's editor as it was"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed ($ran blocks run, $skipped not run)"
  exit 1
fi
echo "README commands: $ran blocks run as written, $skipped not run"

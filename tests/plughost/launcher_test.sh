#!/bin/sh
# The Linux launcher of plughost: relative and absolute paths (also in
# --option=FILE form, with spaces, after options) reach the program as
# Windows paths, other values pass unchanged, and Wine adds no output;
# messages and summaries show the paths as typed, not as translated.
# Arguments: the launcher, plughost.exe, the gain test module.
set -u
launcher=$1
PLUGHOST_EXE=$2
export PLUGHOST_EXE
module=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir "dir with space" out
cp "$module" "dir with space/hostgain.dll"
# A mono 16-bit WAV file of two frames.
printf 'RIFF\050\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\104\254\000\000\210\130\001\000\002\000\020\000data\004\000\000\000\000\020\000\360' > in.wav

failures=0
check() {
  # check NAME EXPECTED_STATUS COMMAND...: runs the launcher, keeps stdout
  # and stderr in $out and $err.
  name=$1
  expected=$2
  shift 2
  "$@" > "$work/stdout" 2> "$work/stderr"
  status=$?
  out=$(cat "$work/stdout")
  err=$(cat "$work/stderr")
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: status $status, expected $expected; stderr: $err"
    failures=$((failures + 1))
    return 1
  fi
  return 0
}
expect() {
  # expect NAME CONDITION-DESCRIPTION TEST...
  name=$1
  what=$2
  shift 2
  if ! "$@"; then
    echo "FAIL $name: $what"
    echo "  stdout: $out"
    echo "  stderr: $err"
    failures=$((failures + 1))
  fi
}
has() { case $1 in *"$2"*) return 0 ;; *) return 1 ;; esac; }
not_has() { ! has "$1" "$2"; }
lines() { printf '%s\n' "$1" | grep -c ''; }

if check "relative module with a space" 0 sh "$launcher" info "dir with space/hostgain.dll"; then
  expect "relative module" "shows the record" has "$out" "pluginId         0x48476169 'HGai'"
  expect "relative module" "names the module as typed" has "$out" "module           dir with space/hostgain.dll"
  expect "relative module" "shows no translated path" not_has "$out" "Z:"
  expect "relative module" "no Wine messages" [ -z "$err" ]
fi

if check "inline and trailing paths" 0 sh "$launcher" process --in=in.wav --set Gain=0.25 \
    "dir with space/hostgain.dll" --out out/result.wav --state-out=out/state.bin; then
  expect "inline paths" "writes the output" [ -s out/result.wav ]
  expect "inline paths" "writes the state" [ -s out/state.bin ]
  expect "inline paths" "summary names the output" has "$out" "2 frames"
  expect "inline paths" "summary shows the output as typed" has "$out" "-> out/result.wav"
  expect "inline paths" "no Wine messages" [ -z "$err" ]
fi

if check "absolute paths" 0 sh "$launcher" process "$work/dir with space/hostgain.dll" \
    --in "$work/in.wav" --out="$work/out/absolute.wav" --format pcm16 --block 1; then
  expect "absolute paths" "writes the output" [ -s out/absolute.wav ]
fi

if check "missing module" 3 sh "$launcher" info missing.dll; then
  expect "missing module" "one line on stderr" [ "$(lines "$err")" -eq 1 ]
  expect "missing module" "names the problem" has "$err" "missing.dll: no such file"
  expect "missing module" "nothing on stdout" [ -z "$out" ]
fi

if check "missing input" 3 sh "$launcher" process "dir with space/hostgain.dll" --in=gone/none.wav --out x.wav; then
  :
fi
expect "missing input" "names the input as typed" has "$err" "plughost: gone/none.wav: cannot open"
expect "missing input" "shows no translated path" not_has "$err" "Z:"

# A file that automates the gain: 0.5 (unity) from frame 1 on.
printf '# gain\n1f Gain 0.5\n' > gain.txt
if check "automation and compare" 0 sh "$launcher" process "dir with space/hostgain.dll" --in in.wav \
    --out out/automated.wav --automation=gain.txt --set Gain=0.25; then
  expect "automation" "writes the output" [ -s out/automated.wav ]
fi
check "plain render" 0 sh "$launcher" process "dir with space/hostgain.dll" --in in.wav \
  --out out/plain.wav --set Gain=0.25
check "compare with a diff" 1 sh "$launcher" compare out/plain.wav out/automated.wav --diff out/d.wav
expect "compare" "names both files as typed" has "$out" "A out/plain.wav "
expect "compare" "names both files as typed" has "$out" "B out/automated.wav "
expect "compare" "the automated change from frame 1" has "$out" "first difference at frame 1 "
expect "compare" "the diff file as typed" has "$out" "-> out/d.wav"
expect "compare" "writes the diff" [ -s out/d.wav ]
expect "compare" "shows no translated path" not_has "$out$err" "Z:"
printf '0 Gain 2\n' > bad.txt
check "automation error" 2 sh "$launcher" process "dir with space/hostgain.dll" --in in.wav --out x.wav \
  --automation bad.txt
expect "automation error" "names the file as typed and the line" has "$err" "plughost: bad.txt:1: bad value '2'"

# Words that are no paths stay as they are: a command's name after help,
# "-" for standard input and output, the value of validate --timeout.
if check "help of a command" 0 sh "$launcher" help process; then
  expect "help" "shows that command" has "$out" "usage: plughost process MODULE"
fi
if check "standard input and output" 0 sh -c 'sh "$1" process "dir with space/hostgain.dll" --in - --out - < in.wav > out/piped.wav' \
    sh "$launcher"; then
  expect "standard output" "holds the WAV" [ -s out/piped.wav ]
  expect "standard input" "is named so" has "$err" "<- standard input"
fi
check "validate timeout" 1 sh "$launcher" validate missing.dll "dir with space/hostgain.dll" --only record.fields \
  --timeout 30
expect "validate timeout" "reports the missing module and checks the other" has "$out" "1 passed, 0 failed, 1 module not loaded"

if check "bench" 0 sh "$launcher" bench "dir with space/hostgain.dll" --block 32; then
  expect "bench" "names the module as typed" has "$out" "dir with space/hostgain.dll: "
  expect "bench" "shows no translated path" not_has "$out$err" "Z:"
fi
if check "analyze" 0 sh "$launcher" analyze "dir with space/hostgain.dll" --out out/an; then
  expect "analyze" "names the folder as typed" has "$out" "wrote in out/an: "
  expect "analyze" "shows no translated path" not_has "$out$err" "Z:"
fi
check "validate missing module" 3 sh "$launcher" validate gone/none.dll
expect "validate missing module" "names the module as typed" has "$err" "plughost: gone/none.dll: "
expect "validate missing module" "shows no translated path" not_has "$err" "Z:"

if check "help" 0 sh "$launcher" --help; then
  expect "help" "lists the commands" has "$out" "process MODULE --in FILE"
fi

check "no program" 1 env PLUGHOST_EXE="$work/none.exe" sh "$launcher" --help
expect "no program" "says where it looked" has "$err" "none.exe not found"

if [ "$failures" -ne 0 ]; then
  echo "$failures launcher check(s) failed"
  exit 1
fi
echo "launcher: all checks passed"

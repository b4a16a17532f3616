#!/bin/sh
# The Linux launcher of plughost: relative and absolute paths (also in
# --option=FILE form, with spaces, after options) reach the program as
# Windows paths, other values pass unchanged, and Wine adds no output.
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
lines() { printf '%s\n' "$1" | grep -c ''; }

if check "relative module with a space" 0 sh "$launcher" info "dir with space/hostgain.dll"; then
  expect "relative module" "shows the record" has "$out" "pluginId         0x48476169 'HGai'"
  expect "relative module" "names the module as a Windows path" has "$out" "module           Z:"
  expect "relative module" "no Wine messages" [ -z "$err" ]
fi

if check "inline and trailing paths" 0 sh "$launcher" process --in=in.wav --set Gain=0.25 \
    "dir with space/hostgain.dll" --out out/result.wav --state-out=out/state.bin; then
  expect "inline paths" "writes the output" [ -s out/result.wav ]
  expect "inline paths" "writes the state" [ -s out/state.bin ]
  expect "inline paths" "summary names the output" has "$out" "2 frames"
  expect "inline paths" "no Wine messages" [ -z "$err" ]
fi

if check "absolute paths" 0 sh "$launcher" process "$work/dir with space/hostgain.dll" \
    --in "$work/in.wav" --out="$work/out/absolute.wav" --format pcm16 --block 1; then
  expect "absolute paths" "writes the output" [ -s out/absolute.wav ]
fi

if check "missing module" 1 sh "$launcher" info missing.dll; then
  expect "missing module" "one line on stderr" [ "$(lines "$err")" -eq 1 ]
  expect "missing module" "names the problem" has "$err" "missing.dll: no such file"
  expect "missing module" "nothing on stdout" [ -z "$out" ]
fi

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

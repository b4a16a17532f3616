#!/bin/sh
# plughost validate on the rule modules: each breaks one rule, and exactly
# the check for that rule fails while every other check passes; the clean
# module passes everything. Also the command's exit status, the rerun
# line, the crash and hang reports, the JSON report and the editor checks
# without a display.
# Arguments: wine-gui-run, plughost.exe, then MODULE=CHECK per rule module
# (CHECK empty for the clean one; CHECK+CHECK where a broken rule is found
# by more than one check, in the order of the check table, all of them slow
# or none). The environment names the binutils NM,
# OBJDUMP and OBJCOPY for the modules, and RULE_SYMBOLS_DIR, where the
# symbols of the stripped rule modules lie.
set -u
gui_run=$1
exe=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# The checks that take many seconds each (thousands of reloads, seconds of
# set-up or parameter writes from other threads) run apart: on the clean
# module and on the modules made to fail them only.
slow="lifecycle.reload threads.setup-during-processing threads.concurrent-setup parameters.last-write-wins
processing.never-waits"
is_slow() {
  for check in $slow; do [ "$1" = "$check" ] && return 0; done
  return 1
}

modules=
clean=
slow_modules=
for case in "$@"; do
  module=${case%%=*}
  modules="$modules $module"
  [ -n "${case#*=}" ] || clean=$module
  first_check=${case#*=}
  if [ -z "$first_check" ] || is_slow "${first_check%%+*}"; then slow_modules="$slow_modules $module"; fi
done
skip_slow=
only_slow=
for check in $slow; do
  skip_slow="$skip_slow --skip $check"
  only_slow="$only_slow --only $check"
done

# One run over all of them, editors on a virtual display, a fixed seed.
# Most of a check's time is Wine starting its child process, so more checks
# run side by side than there are processors (on two cores the default of
# two would take most of the test's time limit). The slow checks below,
# some of which time calls, keep the default.
# shellcheck disable=SC2086
"$gui_run" "$exe" validate $modules --seed 4242 --jobs 8 $skip_slow --report "$work/report.json" > "$work/out" 2> "$work/err"
status=$?
cat "$work/out"
[ "$status" -eq 1 ] || fail "the run over the rule modules exited $status, expected 1: $(cat "$work/err")"

# The slow checks.
# shellcheck disable=SC2086
"$gui_run" "$exe" validate $slow_modules --seed 4242 $only_slow > "$work/slow" 2> "$work/slowerr"
status=$?
cat "$work/slow"
[ "$status" -eq 1 ] || fail "the run of the slow checks exited $status, expected 1: $(cat "$work/slowerr")"

# The checks with a second thread showed something on the clean module: the
# threads met (a check that passes on threads that never met proves nothing).
clean_name=$(basename "$clean")
for shown in "parameters.last-write-wins: [1-9][0-9]* timed" \
             "threads.concurrent-setup: ([1-9][0-9]* at once, during a rendering)"; do
  check=${shown%%: *}
  awk -v m="$clean_name" -v c="$check" '$1 == m && $2 == c' "$work/slow" | grep -q "${shown#*: }" ||
    fail "$clean_name: $check shows no meeting of the threads: $(grep "$check" "$work/slow" | head -n 1)"
done

for case in "$@"; do
  module=${case%%=*}
  expected=$(printf '%s' "${case#*=}" | tr '+' ' ')
  name=$(basename "$module")
  slow_expected=
  if is_slow "${expected%% *}"; then
    slow_expected=$expected
    expected=
  fi
  slow_failed=$(awk -v m="$name" '$1 == m && $3 == "failed" { print $2 }' "$work/slow" | tr '\n' ' ' | sed 's/ $//')
  if [ "$slow_failed" != "$slow_expected" ]; then
    fail "$name: failed slow checks '$slow_failed', expected '$slow_expected'"
  fi
  for check in $slow_expected; do
    grep -q "rerun: plughost validate $module --seed 4242 --only $check\$" "$work/slow" ||
      fail "$name: no rerun line for $check"
  done
  failed=$(awk -v m="$name" '$1 == m && $3 == "failed" { print $2 }' "$work/out" | tr '\n' ' ' | sed 's/ $//')
  ran=$(awk -v m="$name" '$1 == m && ($3 == "passed" || $3 == "failed") { n++ } END { print n + 0 }' "$work/out")
  if [ "$failed" != "$expected" ]; then
    fail "$name: failed checks '$failed', expected '$expected'"
  fi
  # Everything but the ducker-style state checks runs on these modules;
  # the editor checks too (they have an editor).
  if [ "$ran" -lt 30 ]; then
    fail "$name: only $ran checks passed or failed"
  fi
  for check in $expected; do
    grep -q "rerun: plughost validate $module --seed 4242 --only $check\$" "$work/out" ||
      fail "$name: no rerun line for $check"
  done
done

# function_at NAME OFFSET: the function of the rule module NAME (as
# validated, stripped) at OFFSET from its load address, looked up in the
# symbols its debug link names. Empty when the module is not stripped or
# its link leads nowhere.
function_at() {
  shipped=
  for case in $modules; do [ "$(basename "$case")" = "$1" ] && shipped=$case; done
  [ -n "$shipped" ] || return
  # Stripped as shipped: no symbols of its own.
  [ -z "$("$NM" "$shipped" 2> /dev/null)" ] || return
  # The debug link: the symbol file's name, ended by a zero byte.
  rm -f "$work/link"
  "$OBJCOPY" --dump-section .gnu_debuglink="$work/link" "$shipped" "$work/link.dll" 2> /dev/null || return
  [ -s "$work/link" ] || return
  symbols=$RULE_SYMBOLS_DIR/$(tr '\000' '\n' < "$work/link" | head -n 1)
  [ -f "$symbols" ] || return
  base=$("$OBJDUMP" -p "$shipped" | awk '$1 == "ImageBase" { print $2 }')
  address=$(printf '%08x' $((0x$base + 0x$2)))
  "$NM" -C -n "$symbols" | awk -v at="$address" '($2 == "t" || $2 == "T") && $1 <= at { $1 = ""; $2 = ""; name = $0 } END { sub(/^ +/, "", name); print name }'
}

# Every crash report names the exception, the module and the offset, which
# leads through the stripped module's debug link to the function that
# crashed: a fault inside the module, and a call out of it to an address
# in no module, found by its return address.
for crash_case in \
    "crash_on_state:access violation 0xC0000005 at validate_rule_crash_on_state.dll+0x" \
    "call_from_state:(executing 0x0000????), called from validate_rule_call_from_state.dll+0x"; do
  name=validate_rule_${crash_case%%:*}.dll
  says=${crash_case#*:}
  crash=$(awk -v m="$name" '$1 == m && $2 == "state.damaged-blocks"' "$work/out")
  # shellcheck disable=SC2254
  case $crash in
    *"crashed: "*$says*"in step: loading a random"*) ;;
    *) fail "the crash report of $name names no exception, module+offset and step: $crash" ;;
  esac
  offset=$(printf '%s\n' "$crash" | sed -n "s/.*$name+0x\([0-9A-F]*\).*/\1/p")
  function=
  [ -n "$offset" ] && function=$(function_at "$name" "$offset")
  case $function in
    *trustedStateBlock*) ;;
    *) fail "$name+0x$offset leads to '$function' in the symbols of the stripped module, not to the crash" ;;
  esac
done

# An exception other than an access violation is named by its code alone:
# its parameters say nothing of a memory access.
raised=$(awk '$1 == "validate_rule_raise_on_state.dll" && $2 == "state.damaged-blocks"' "$work/out")
case $raised in
  *"(reading"* | *"(writing"* | *"(executing"*) fail "the report of a raised exception tells of a memory access: $raised" ;;
  *"crashed: exception 0xE06D7363 at "*) ;;
  *) fail "the report of a raised exception does not name its code: $raised" ;;
esac

# A check's child that crashed ends, after its crash line, with the exit
# status of a damaged module.
crash_module=
for case in $modules; do
  [ "$(basename "$case")" = validate_rule_crash_on_state.dll ] && crash_module=$case
done
WINEDEBUG=-all wine "$exe" validate-check --check state.damaged-blocks --seed 4242 --display 0 "$crash_module" \
  > "$work/child" 2>&1
status=$?
[ "$status" -eq 3 ] || fail "the crashed child exited $status, expected 3: $(cat "$work/child")"
grep -q '^crash access violation' "$work/child" || fail "the crashed child wrote no crash line: $(cat "$work/child")"

hang=$(awk '$1 == "validate_rule_hangs.dll" && $2 == "texts.terminated"' "$work/out")
case $hang in
  *"timed out after 60 s, in step: parameter 0"*) ;;
  *) fail "the hang report names no timeout and step: $hang" ;;
esac

# The hung check's time in the report is at least its time limit.
hang_seconds=$(grep 'validate_rule_hangs' "$work/report.json" | grep '"check": "texts.terminated"' |
  sed -n 's/.*"seconds": \([0-9]*\)\..*/\1/p')
[ -n "$hang_seconds" ] && [ "$hang_seconds" -ge 60 ] ||
  fail "the report gives the hung check ${hang_seconds:-no} seconds, not at least its 60 s limit"

grep -q '"check": "realtime.allocations", "group": "realtime", "status": "failed"' "$work/report.json" ||
  fail "the JSON report lacks the failed allocation check"
grep -q '"seed": 4242' "$work/report.json" || fail "the JSON report lacks the seed"
tail -n 1 "$work/out" | grep -Eq '^validate: [0-9]+ passed, [0-9]+ failed$' || fail "no summary line at the end"

# The clean module alone: exit 0; the seed in the header.
"$gui_run" "$exe" validate "$clean" --seed 7 --jobs 2 > "$work/clean" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the clean module exited $status: $(cat "$work/clean")"
grep -q '^validate: seed 7, 1 module' "$work/clean" || fail "the header does not show the seed"

# --list reads the table the runner runs: the same checks in the same
# order, each with a line of its own.
WINEDEBUG=-all wine "$exe" validate --list > "$work/list" 2>&1 || fail "--list exited non-zero"
listed=$(awk '{ print $1 }' "$work/list" | tr '\n' ' ')
ran_clean=$(awk -v m="$(basename "$clean")" '$1 == m { print $2 }' "$work/clean" | tr '\n' ' ')
[ -n "$listed" ] && [ "$listed" = "$ran_clean" ] ||
  fail "--list names '$listed', the run over the clean module ran '$ran_clean'"
awk 'NF < 3 { bad = bad " " $1 } END { if (bad != "") { print bad; exit 1 } }' "$work/list" > "$work/untexted" ||
  fail "--list shows no text for:$(cat "$work/untexted")"

# Without a display the editor checks are skipped with a warning.
env -u DISPLAY WINEDEBUG=-all wine "$exe" validate "$clean" --seed 7 --only editor > "$work/nodisplay" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "without a display: exit $status"
grep -q 'warning: no display' "$work/nodisplay" || fail "without a display: no warning"
[ "$(grep -c ' skipped *no display$' "$work/nodisplay")" -eq 8 ] || fail "without a display: editor checks not skipped: $(cat "$work/nodisplay")"

# A module that cannot be loaded, alone, exits 3 (an input that cannot be read).
WINEDEBUG=-all wine "$exe" validate "$work/missing.dll" > /dev/null 2> "$work/usage"
status=$?
[ "$status" -eq 3 ] || fail "'validate missing.dll' exited $status, expected 3"
grep -q '^plughost: ' "$work/usage" || fail "'validate missing.dll' printed no one-line error"

# Bad usage exits 2.
for args in "validate" "validate $clean --jobs 0" "validate $clean --only nothing.matches" \
            "validate $clean --frobnicate" "validate $clean --timeout 0"; do
  # shellcheck disable=SC2086
  WINEDEBUG=-all wine "$exe" $args > /dev/null 2> "$work/usage"
  status=$?
  [ "$status" -eq 2 ] || fail "'$args' exited $status, expected 2"
  grep -q '^plughost: ' "$work/usage" || fail "'$args' printed no one-line error"
done

# --help names every option.
WINEDEBUG=-all wine "$exe" validate --help > "$work/help"
for option in --seed --only --skip --no-editor --jobs --timeout --list --report; do
  grep -q -- "$option" "$work/help" || fail "--help does not describe $option"
done

wineserver -k 2>/dev/null || true
if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"

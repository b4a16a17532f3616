#!/bin/sh
# The TTL files of the LV2 bundles, checked by tools we did not write:
# sord_validate against the schema files Debian's lv2-dev installs (and,
# to show that it looks, a copy with a planted type error must fail), and
# lv2info, which must list every plug-in with its ports in order.
# Argument: the directory holding the bundles.
set -u
bundles=$1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

schemas=$(dpkg -L lv2-dev | grep '\.ttl$' | sort)
[ -n "$schemas" ] || { echo "lv2-dev's schema files are missing (tools/setup)"; exit 1; }
ours=$(ls "$bundles"/*.lv2/*.ttl)
[ "$(echo "$ours" | wc -l)" = 8 ] || fail "expected 8 TTL files, found: $ours"

# shellcheck disable=SC2086
report=$(sord_validate $schemas $ours 2>&1)
status=$?
echo "$report" | tail -1
if [ $status != 0 ] || ! echo "$report" | grep -q '^Found 0 errors'; then
  fail "sord_validate: $report"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's/lv2:index 0 ;/lv2:index "first" ;/' "$bundles/ducker.lv2/ducker.ttl" > "$work/broken.ttl"
# shellcheck disable=SC2086
if sord_validate $schemas "$work/broken.ttl" > "$work/out" 2>&1; then
  fail "sord_validate accepts a port index that is a string"
fi

# lv2info: each plug-in by URI, its ports' symbols in index order.
check_info() {
  uri=urn:audio-effect-modules:lv2:$1
  expected=$2
  info=$(LV2_PATH=$bundles lv2info "$uri" 2>&1) || { fail "lv2info $uri: $info"; return; }
  symbols=$(echo "$info" | sed -n 's/^[[:space:]]*Symbol:[[:space:]]*//p' | tr '\n' ' ')
  [ "$symbols" = "$expected " ] || fail "lv2info $uri lists ports '$symbols', expected '$expected'"
  ports=$(echo "$info" | grep -c '^[[:space:]]*Port [0-9]*:')
  [ "$ports" = "$(echo "$expected" | wc -w)" ] || fail "lv2info $uri lists $ports ports"
}
check_info ducker "in_l in_r key_l key_r out_l out_r threshold damping fall rise hold mix"
check_info widener "in_l in_r out_l out_r width"
check_info widener-mono "in out_l out_r width"
check_info spatializer "in_l in_r out_l out_r amount"

if [ $failures != 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all TTL checks passed"

#!/bin/sh
# The TTL files of the LV2 bundles, checked by tools we did not write:
# sord_validate against the schema files Debian's lv2-dev installs (and,
# to show that it looks, a copy with a planted type error must fail), and
# lv2info, which must list every plug-in with its ports in order, its
# maintainer, its presets and, for the spatializer, the latency port.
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
[ "$(echo "$ours" | wc -l)" = 12 ] || fail "expected 12 TTL files, found: $ours"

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

# lv2info: each plug-in by URI, its ports' symbols in index order, the
# maintainer, the presets by name ("|" between them, in any order) and the
# latency line.
check_info() {
  uri=urn:audio-effect-modules:lv2:$1
  expected=$2
  presets=$3
  latency=$4
  info=$(LV2_PATH=$bundles lv2info "$uri" 2>&1) || { fail "lv2info $uri: $info"; return; }
  symbols=$(echo "$info" | sed -n 's/^[[:space:]]*Symbol:[[:space:]]*//p' | tr '\n' ' ')
  [ "$symbols" = "$expected " ] || fail "lv2info $uri lists ports '$symbols', expected '$expected'"
  ports=$(echo "$info" | grep -c '^[[:space:]]*Port [0-9]*:')
  [ "$ports" = "$(echo "$expected" | wc -w)" ] || fail "lv2info $uri lists $ports ports"
  echo "$info" | grep -q '^[[:space:]]*Author:[[:space:]]*Audio Effect Modules$' ||
    fail "lv2info $uri shows no maintainer"
  listed=$(echo "$info" | sed -n '/^[[:space:]]*Presets:/,/^[[:space:]]*$/p' | sed '1d;/^[[:space:]]*$/d' |
    sed 's/^[[:space:]]*//' | sort | tr '\n' '|')
  wanted=$(echo "$presets" | tr '|' '\n' | sort | tr '\n' '|')
  [ "$listed" = "$wanted" ] || fail "lv2info $uri lists presets '$listed', expected '$wanted'"
  line=$(echo "$info" | sed -n 's/^[[:space:]]*Has latency:[[:space:]]*//p')
  [ "$line" = "$latency" ] || fail "lv2info $uri: latency '$line', expected '$latency'"
}
check_info ducker "in_l in_r key_l key_r out_l out_r threshold damping fall rise hold mix enabled gain_reduction" \
  "Voice over music|Podcast: gentle|Broadcast: fast" no
check_info widener "in_l in_r out_l out_r width enabled" "Narrow|Wide|Extra wide" no
check_info widener-mono "in out_l out_r width enabled" "Narrow|Wide|Extra wide" no
check_info spatializer "in_l in_r out_l out_r amount enabled latency" "Light|Medium|Strong" \
  "yes, reported by port 6"

if [ $failures != 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all TTL checks passed"

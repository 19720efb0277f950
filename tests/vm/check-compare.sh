#!/usr/bin/env bash
# The comparison of the VM test must see every kind of difference and accept what the kernel adds itself.
set -euo pipefail
tool="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

# The program's writes: SYSTEM SET for two graphics pages, as the bus sends it.
bus_byte() { # A0 value
  local idle=0; [ "$1" = 1 ] && idle=4
  printf '0378 %s\n037A 0%d\n037A 0%d\n037A 0%d\n037A 0%d\n037A 00\n' "$2" $idle $idle $((idle | 1)) $idle
}
{
  bus_byte 1 40
  for v in 30 07 07 28 2C EF 28 00; do bus_byte 0 $v; done
} > "$dir/program"
# Through ppdev: the claim's two writes of the saved control value, bit 4 kept on every control write.
{ printf '037A 1C\n037A 1C\n'; sed -E 's/^037A 0/037A 1/' "$dir/program"; } > "$dir/ppdev"

fails=0
passed=0
expect() { # expected-rc mode port-file program-file description
  local rc=0
  "$tool" compare "$3" "$4" "$2" > "$dir/out" || rc=$?
  if [ "$rc" = "$1" ]; then echo "ok: $5"; passed=$((passed + 1)); else
    echo "FAIL: $5 (exit $rc)"; cat "$dir/out"; fails=$((fails + 1)); fi
}
variant() { sed -E "$1" "$2" > "$dir/v"; echo "$dir/v"; }

expect 0 raw "$dir/program" "$dir/program" "raw: the same writes"
expect 0 ppdev "$dir/ppdev" "$dir/program" "ppdev: claim and bit 4 from the kernel"
expect 0 ppdev "$(variant '1,2s/1C/0C/; s/^037A 1/037A 0/' "$dir/ppdev")" "$dir/program" "ppdev: a port without interrupt"
expect 1 ppdev "$(variant '9s/0378 30/0378 31/' "$dir/ppdev")" "$dir/program" "ppdev: one data bit"
expect 1 ppdev "$(variant '11s/037A 10/037A 12/' "$dir/ppdev")" "$dir/program" "ppdev: control bit 1 reaches the connector"
expect 1 ppdev "$(variant '11s/037A 10/037A 30/' "$dir/ppdev")" "$dir/program" "ppdev: direction bit"
expect 1 raw "$(variant '8s/037A 00/037A 10/' "$dir/program")" "$dir/program" "raw: nothing is added to direct writes"
expect 1 raw "$(variant '20d' "$dir/program")" "$dir/program" "raw: a write lost"
expect 1 raw "$(variant '$a037A 00' "$dir/program")" "$dir/program" "raw: a write too many"
expect 1 raw "$(variant '1s/0378 40/0378 41/' "$dir/program")" "$(variant '1s/0378 40/0378 41/' "$dir/program")" \
  "raw: SYSTEM SET must come first"
: > "$dir/empty"
expect 0 busy "$dir/empty" "$dir/program" "busy: nothing reached the port"
expect 1 busy "$dir/program" "$dir/program" "busy: writes reached a held port"
# The panel: a picture made from one trace fits that trace, not one with a changed byte nor a blank one.
panel_trace() { # byte written at the start of graphics memory
  bus_byte 1 40; for v in 30 07 07 28 2C EF 28 00; do bus_byte 0 $v; done
  bus_byte 1 44; for v in 00 00 EF 00 10 EF 00 00 00 00; do bus_byte 0 $v; done
  bus_byte 1 5B; bus_byte 0 0C
  bus_byte 1 59; bus_byte 0 04
  bus_byte 1 46; bus_byte 0 00; bus_byte 0 00
  bus_byte 1 42; for i in $(seq 1 80); do bus_byte 0 "$1"; done
}
panel_trace F0 > "$dir/panel"
panel_trace 0F > "$dir/panel-changed"
bus_byte 1 40 > "$dir/panel-blank"
"$tool" replay "$dir/panel" 0x378 "$dir/panel.png" > /dev/null
expect_panel() { # expected-rc trace description
  local rc=0
  "$tool" replay "$2" 0x378 "$dir/replay.png" "$dir/panel.png" > "$dir/out" || rc=$?
  if [ "$rc" = "$1" ]; then echo "ok: $3"; passed=$((passed + 1)); else
    echo "FAIL: $3 (exit $rc)"; cat "$dir/out"; fails=$((fails + 1)); fi
}
expect_panel 0 "$dir/panel" "panel: the trace the picture came from"
expect_panel 1 "$dir/panel-changed" "panel: one byte of graphics memory changed"
expect_panel 1 "$dir/panel-blank" "panel: nothing shown"

echo "$passed passed, $fails failed"
[ $fails = 0 ]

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

# GPIO: the recording chip's list for the same bytes, lines scrambled as in the VM run.
gpio_lines=3,0,7,12,5,14,1,9,10,4,2,11,13
IFS=, read -r -a gl <<< "$gpio_lines"
bus_mask=0; for r in 0 1 2 3 4 5 6 7 9; do bus_mask=$((bus_mask | 1 << gl[r])); done
gpio_byte() { # A0 value
  local v=$((16#$2)) levels=0 b
  for b in 0 1 2 3 4 5 6 7; do [ $(((v >> b) & 1)) = 1 ] && levels=$((levels | 1 << gl[b])); done
  [ "$1" = 1 ] && levels=$((levels | 1 << gl[9]))
  printf 'M %04x %04x\nS %d 0\nS %d 1\n' $bus_mask $levels "${gl[8]}" "${gl[8]}"
}
gpio_recording() { # the parameter bytes of SYSTEM SET
  printf 'O %d 1\n' "${gl[8]}"
  for r in 0 1 2 3 4 5 6 7 9; do printf 'O %d 0\n' "${gl[r]}"; done
  printf 'O %d 1\nO %d 0\nO %d 0\nS %d 1\n' "${gl[10]}" "${gl[11]}" "${gl[12]}" "${gl[12]}"
  gpio_byte 1 40
  for v in "$@"; do gpio_byte 0 $v; done
}
gpio_recording 30 07 07 28 2C EF 28 00 > "$dir/gpio"
gpio_recording 31 07 07 28 2C EF 28 00 > "$dir/gpio-bit"
expect_gpio() { # expected-rc recording description
  local rc=0
  "$tool" gpio "$2" "$gpio_lines" "$dir/program" "$dir/gpio.port" > "$dir/out" || rc=$?
  if [ "$rc" = "$1" ]; then echo "ok: $3"; passed=$((passed + 1)); else
    echo "FAIL: $3 (exit $rc)"; cat "$dir/out"; fails=$((fails + 1)); fi
}
expect_gpio 0 "$dir/gpio" "gpio: the bytes the program sent"
expect_gpio 1 "$dir/gpio-bit" "gpio: one data bit"
expect_gpio 1 "$(variant '18{h;d};19G' "$dir/gpio")" "gpio: D settles only after /WR fell"
expect_gpio 1 "$(variant 's/^S 10 1$/S 10 1\nS 10 1/' "$dir/gpio")" "gpio: four requests a byte"
expect_gpio 1 "$(variant '1s/O 10 1/O 10 0/' "$dir/gpio")" "gpio: /WR requested low"
expect_gpio 1 "$(variant '$aS 15 1' "$dir/gpio")" "gpio: a line that is not ours"
expect_gpio 1 "$(variant '/^S 13 1$/d' "$dir/gpio")" "gpio: RES never released"
expect_gpio 1 "$(variant '$d' "$dir/gpio")" "gpio: the last strobe missing"

echo "$passed passed, $fails failed"
[ $fails = 0 ]

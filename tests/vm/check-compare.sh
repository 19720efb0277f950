#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The comparison of the VM test must see every kind of difference and accept what the kernel adds itself;
# the software FT232H must decode MPSSE as the chip does.
#   check-compare.sh VM_TOOL FTDIGADGET
set -euo pipefail
tool="$1"
gadget="$2"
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

# The software FT232H's decoder: bytes as bulk OUT hands them over (in pieces of 5, so commands are cut),
# and the lines it logs.
expect_decode() { # hex-bytes expected-lines description
  local h
  : > "$dir/stream"
  for h in $1; do printf "\\x$h" >> "$dir/stream"; done
  "$gadget" decode "$dir/stream" "$dir/decoded"
  if [ "$(cat "$dir/decoded")" = "$(printf '%b' "$2")" ]; then echo "ok: $3"; passed=$((passed + 1)); else
    echo "FAIL: $3"; echo "  expected:"; printf '%b\n' "$2" | sed 's/^/    /'; echo "  got:"; sed 's/^/    /' "$dir/decoded"
    fails=$((fails + 1)); fi
}
expect_decode "80 00 FF 82 1E 1F 82 1E 1F 82 1C 1F" "L 0 00 FF\nH 1 1E 1F\nH 3 1C 1F" \
  "decode: first setting and changes logged, repeats counted only"
expect_decode "86 00 00 80 AB CD 80 AB CE" "L 1 AB CD\nL 2 AB CE" "decode: a command cut by the transfer, a direction change"
expect_decode "AA AB" "R FA AA\nR FA AB" "decode: bad commands answered with 0xFA and the command"
expect_decode "80 55 F0 82 0F 03 81 83 87" "L 0 55 F0\nH 1 0F 03\nR 50\nR 03\nR (send)" \
  "decode: pins read back as driven, 0x87 sends at once"
expect_decode "19 02 00 11 22 33 80 01 FF 13 05 7F 80 02 FF" "E 0 19\nL 1 01 FF\nE 2 13\nL 3 02 FF" \
  "decode: shifting commands reported and skipped with their data"
expect_decode "8E 05 8F 01 00 9C 00 00 9D 00 00 2A 03 4B 01 01 94" "E 0 8E\nE 1 8F\nE 2 9C\nE 3 9D\nE 4 2A\nE 5 4B\nE 6 94" \
  "decode: every clocking command reported"

# The software FT232H's log for the SYSTEM SET bytes of the program trace above, as the back end sends them:
# RES low with /WR, /RD high, D0-D7 low, RES high, then per byte D, A0 when it changes, /WR low for WRLOW
# commands and high again.
ftdi_log() { # pins(/WR,A0,/RD,/CS,RES) wrlow
  local -a p; IFS=, read -r -a p <<< "$1"
  local wr=$((1 << p[0])) a0=$((1 << p[1])) rd=$((1 << p[2])) res=$((1 << p[4]))
  local dirs=$((wr | a0 | rd | 1 << p[3] | res)) i=0 data=-1 cur=-1 byte v high
  printf 'T 1000 3\nH %d %02X %02X\nT 3000 6\nL %d 00 FF\nH %d %02X %02X\nT 4000 999\n' \
    0 $((wr | rd)) $dirs 1 2 $((wr | rd | res)) $dirs
  i=3; data=0; cur=$((wr | rd | res))
  for byte in 1:40 0:30 0:07 0:07 0:28 0:2C 0:EF 0:28 0:00; do
    v=$((16#${byte#*:})); high=$((wr | rd | res)); [ "${byte%%:*}" = 1 ] && high=$((high | a0))
    [ $v != $data ] && printf 'L %d %02X FF\n' $i $v && i=$((i + 1)) && data=$v
    [ $high != $cur ] && printf 'H %d %02X %02X\n' $i $high $dirs && i=$((i + 1)) && cur=$high
    printf 'H %d %02X %02X\n' $i $((high & ~wr)) $dirs; i=$((i + $2))
    printf 'H %d %02X %02X\n' $i $high $dirs; i=$((i + 1))
  done
}
ftdi_log 0,1,2,3,4 3 > "$dir/ftdi"
ftdi_log 3,0,4,1,2 3 > "$dir/ftdi-scrambled"
expect_ftdi() { # expected-rc log pins wrlow description
  local rc=0
  "$tool" ftdi "$2" "$3" "$4" "$dir/program" "$dir/ftdi.port" > "$dir/out" || rc=$?
  if [ "$rc" = "$1" ]; then echo "ok: $5"; passed=$((passed + 1)); else
    echo "FAIL: $5 (exit $rc)"; cat "$dir/out"; fails=$((fails + 1)); fi
}
expect_ftdi 0 "$dir/ftdi" 0,1,2,3,4 3 "ftdi: the bytes the program sent"
expect_ftdi 0 "$dir/ftdi-scrambled" 3,0,4,1,2 3 "ftdi: other control pins"
expect_ftdi 1 "$dir/ftdi-scrambled" 0,1,2,3,4 3 "ftdi: control pins swapped"
expect_ftdi 1 "$dir/ftdi" 0,1,2,3,4 4 "ftdi: /WR low for fewer commands than configured"
expect_ftdi 1 "$(variant 's/^L 9 30 FF$/L 9 31 FF/' "$dir/ftdi")" 0,1,2,3,4 3 "ftdi: one data bit"
# /WR is low from command 11 to 14: a change there and back leaves the latched byte as it was.
expect_ftdi 1 "$(variant '/^H 11 14 1F$/a L 12 31 FF\nL 13 30 FF' "$dir/ftdi")" 0,1,2,3,4 3 "ftdi: D changes while /WR is low"
expect_ftdi 1 "$(variant '/^H 11 14 1F$/a H 12 16 1F\nH 13 14 1F' "$dir/ftdi")" 0,1,2,3,4 3 "ftdi: A0 changes while /WR is low"
expect_ftdi 1 "$(variant '$aE 400 19' "$dir/ftdi")" 0,1,2,3,4 3 "ftdi: a clocking command"
expect_ftdi 1 "$(variant 's/^H ([0-9]+) 1(.) 1F$/H \\1 0\\2 1F/' "$dir/ftdi")" 0,1,2,3,4 3 "ftdi: RES never released"
expect_ftdi 1 "$(variant '2s/^H 0 05 /H 0 15 /' "$dir/ftdi")" 0,1,2,3,4 3 "ftdi: RES high from the start"
expect_ftdi 1 "$(variant '$s/ 15 1F$/ 1D 1F/' "$dir/ftdi")" 0,1,2,3,4 3 "ftdi: /CS raised"
expect_ftdi 1 "$(variant '$d' "$dir/ftdi")" 0,1,2,3,4 3 "ftdi: the last strobe missing"
expect_ftdi 1 "$(variant 's/ FF$/ FE/' "$dir/ftdi")" 0,1,2,3,4 3 "ftdi: D0 not driven"

echo "$passed passed, $fails failed"
[ $fails = 0 ]

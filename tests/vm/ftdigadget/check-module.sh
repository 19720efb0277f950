#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The LCD module on the software FT232H's pins, through the gadget's decoder on the host: MPSSE streams as a
# reading program sends them, the bytes the chip answers, and the safety faults it reports.
#   check-module.sh FTDIGADGET
set -uo pipefail
gadget="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

# The default wiring: /WR C0, A0 C1, /RD C2, /CS C3 (held low), RES C4 (high); all five outputs.
ctl() { # a0 [wr [rd]]
  printf '%02X' $(( ${2:-1} | $1 << 1 | ${3:-1} << 2 | 0x10 ))
}
W() { # a0 byte...: each byte on D0-D7, /WR low for 3 commands, high again
  local idle low b out=""
  idle="82 $(ctl "$1") 1F" low="82 $(ctl "$1" 0) 1F"; shift
  for b in "$@"; do out+=" 80 $b FF $idle $low $low $low $idle"; done
  echo "$out"
}
R() { # a0 count [commands /RD stays low before the sample [filler commands after each read]]: D0-D7
      # turned to inputs before the first /RD falls, outputs again after the last has risen
  local idle cycle="" k out
  idle="82 $(ctl "$1") 1F"
  for ((k = 0; k < ${3:-14}; k++)); do cycle+=" 82 $(ctl "$1" 1 0) 1F"; done
  cycle+=" 81 $idle"
  for ((k = 0; k < ${4:-0}; k++)); do cycle+=" 80 00 00"; done
  out=" $idle 80 00 00"
  for ((k = 0; k < $2; k++)); do out+="$cycle"; done
  echo "$out 80 00 FF"
}
cursor() { # address as 4 hex digits: CSRW
  echo "$(W 1 46) $(W 0 "${1:2:2}" "${1:0:2}")"
}

fails=0
passed=0
run() { # fault kb stream: the decoder's lines in $dir/decoded
  # shellcheck disable=SC2059 # the format is the bytes
  printf "$(printf '\\x%s' $3)" > "$dir/stream"
  DT_MODULE="$1" DT_MODULE_KB="$2" "$gadget" decode "$dir/stream" "$dir/decoded"
}
verdict() { # ok description
  if [ "$1" = 0 ]; then echo "ok: $2"; passed=$((passed + 1)); else
    echo "FAIL: $2"; echo "  got:"; sed 's/^/    /' "$dir/decoded" | head -n 20; fails=$((fails + 1)); fi
}
expect() { # fault kb stream expected-answers description
  run "$1" "$2" "$3"
  local want=""; [ -n "$4" ] && want="$(printf 'R %s\n' $4)"
  [ "$(cat "$dir/decoded")" = "$want" ]
  verdict $? "$5"
}

# Three bytes from 0x0010 with the cursor stepping +1, read back, then the cursor (now 0x0013).
store="$(cursor 0010) $(W 1 4C) $(W 1 42) $(W 0 11 22 A5)"
readback="$(cursor 0010) $(W 1 43) $(R 1 3) $(W 1 47) $(R 1 2)"
expect healthy 32 "$store $readback" "11 22 A5 13 00" "MWRITE, MREAD and CSRR at the cursor"
expect healthy 32 "$store $(cursor 0012) $(W 1 4D) $(W 1 43) $(R 1 3)" "A5 22 11" "CSRDIR -1 steps the reads back"
run healthy 32 "$store $(R 0 1) $readback"
[ "$(sed 1d "$dir/decoded" | tr '\n' ' ')" = "R 11 R 22 R A5 R 13 R 00 " ]
verdict $? "a status read between keeps the memory and cursor"
# D0-D7 are undriven with /RD high: the bus floats high; read too early, the module has not yet driven it.
expect healthy 32 "$(R 1 1 0)" "FF" "no read cycle: D0-D7 float high"
expect healthy 32 "$store $(cursor 0010) $(W 1 43) $(R 1 1 3)" "FF" "sampled 50 ns after /RD fell: not driven yet"
# The busy flag at line rate: 200 reads, 35 commands (600 ns) apart, cover two lines of 59 us.
run healthy 32 "$(R 0 200 14 20)"
[ "$(sort -u "$dir/decoded" | tr '\n' ' ')" = "R 00 R 40 " ] && [ "$(grep -c . "$dir/decoded")" = 200 ] \
  && [ "$(uniq "$dir/decoded" | grep -c .)" -ge 3 ] && [ "$(uniq "$dir/decoded" | grep -c .)" -le 6 ]
verdict $? "status: the busy flag (bit 6) changes at line rate, not at every read"
run healthy 32 "$(W 1 53) $(R 0 200 14 20)"
[ "$(sort -u "$dir/decoded")" = "R 00" ]
verdict $? "SLEEP IN stops the busy flag"
# Distinct bytes at 0x0000, 0x2000, 0x4000, 0x8000, read back in that order: the mirrors give the size.
mirrors="$(cursor 0000) $(W 1 42) $(W 0 01) $(cursor 2000) $(W 1 42) $(W 0 02) $(cursor 4000) $(W 1 42) $(W 0 04)"
mirrors+=" $(cursor 8000) $(W 1 42) $(W 0 08)"
for a in 0000 2000 4000 8000; do mirrors+=" $(cursor $a) $(W 1 43) $(R 1 1)"; done
expect healthy 8 "$mirrors" "08 08 08 08" "8 KB: all four at one cell"
expect healthy 16 "$mirrors" "08 02 08 08" "16 KB: 0x4000 and 0x8000 mirror 0x0000"
expect healthy 32 "$mirrors" "08 02 04 08" "32 KB: 0x8000 mirrors 0x0000"
expect healthy 64 "$mirrors" "01 02 04 08" "64 KB: no mirror"

# The faults on the wires.
expect d3-stuck-0 32 "$store $readback" "11 22 A5 13 00" "D3 stuck at 0: bytes without bit 3 come back"
expect d3-stuck-0 32 "$(cursor 0000) $(W 1 42) $(W 0 FF 08) $(cursor 0000) $(W 1 43) $(R 1 2) 80 FF FF 81" \
  "F7 00 F7" "D3 stuck at 0: bit 3 reads 0, whoever drives it"
# Crossed both ways, a byte comes back as it went; the module's own addresses show the swap.
expect d4-d5-swapped 32 "$store $readback" "11 22 A5 13 00" "D4/D5 swapped: bytes and cursor come back as sent"
# One stepping MWRITE from 0x0000 of its own addresses' low bytes: the module steps the cursor itself.
expect d4-d5-swapped 32 "$(cursor 0000) $(W 1 42) $(W 0 $(seq 0 32 | xargs printf '%02X ')) $(cursor 0010) $(W 1 43) $(R 1 1) $(cursor 0001) $(W 1 43) $(R 1 1)" \
  "20 01" "D4/D5 swapped: at 0x0010 the byte meant for 0x0020 comes back, 0x0001 unchanged"
expect d4-d5-swapped 32 "$(cursor 0000) $(W 1 42) $(W 0 $(for i in $(seq 1 16); do printf '00 '; done)) $(W 1 47) $(R 1 2)" \
  "20 00" "D4/D5 swapped: CSRR after 16 writes from 0 says 0x0020"
expect none 32 "$store $readback $(R 0 3)" "FF FF FF FF FF FF FF FF" "no module: every read floats high"
# A0 stuck from power-on: every byte a command (high) or a parameter (low); no clock: commands work, the
# flag stands at 0; a slow module answers only once /RD has been low for 400 ns (24 commands).
expect a0-stuck-high 32 "$store $readback $(W 1 47) $(R 0 2)" "00 00 00 03 00 03 00" \
  "A0 stuck high: CSRR at once, a status read after it gives the cursor"
run a0-stuck-low 32 "$store $readback $(R 0 200 14 20)"
[ "$(head -n 5 "$dir/decoded" | sort -u)" = "R 00" ] && [ "$(sort -u "$dir/decoded" | tr '\n' ' ')" = "R 00 R 40 " ]
verdict $? "A0 stuck low: no command arrives, every read is the status with its flag running"
run no-clock 32 "$(W 1 40) $(W 0 30 07 07 07 3F EF 28 00) $(R 0 200 14 20) $(cursor A55A) $(W 1 47) $(R 1 2)"
[ "$(head -n 200 "$dir/decoded" | sort -u)" = "R 00" ] && [ "$(tail -n 2 "$dir/decoded" | tr '\n' ' ')" = "R 5A R A5 " ]
verdict $? "no clock: the flag stands at 0, CSRR still answers"
expect slow 32 "$store $(cursor 0010) $(W 1 43) $(R 1 1 14) $(cursor 0010) $(W 1 43) $(R 1 1 28)" "FF 11" \
  "slow: after 14 commands /RD low nothing is driven yet, after 28 the byte"

# Safety: the adapter drives D0-D7 while /RD is low, /WR and /RD low together; the safe reads above report
# nothing (their lines are compared whole).
run healthy 32 "82 15 1F 80 00 FF 82 11 1F 81 82 15 1F"
grep -qx 'X 2 D0-D7 driven while /RD is low' "$dir/decoded"
verdict $? "safety: /RD falls while D0-D7 are outputs"
run healthy 32 "82 15 1F 80 00 00 82 11 1F 80 00 01 82 15 1F"
grep -qx 'X 3 D0-D7 driven while /RD is low' "$dir/decoded" && [ "$(grep -c '^X' "$dir/decoded")" = 1 ]
verdict $? "safety: D0 turned to an output while /RD is low, reported once"
run none 32 "82 15 1F 80 00 00 82 10 1F 82 15 1F"
grep -qx 'X 2 /WR and /RD low together' "$dir/decoded"
verdict $? "safety: /WR and /RD low together, also with no module"
run healthy 32 "82 15 1F 80 00 00 82 14 1F 82 10 1F 80 00 FF 82 15 1F"
[ "$(grep '^X' "$dir/decoded")" = "$(printf 'X 3 /WR and /RD low together\nX 4 D0-D7 driven while /RD is low')" ]
verdict $? "safety: each fault when it begins"

echo "$passed passed, $fails failed"
[ $fails = 0 ]

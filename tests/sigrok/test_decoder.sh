#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two decoders of one bus must agree: sigrok-cli with our protocol decoder, and the virtual display's own
# command log, on the program's port VCDs and on a logic analyser's bus VCD; and the decoder must give each
# command without waiting for the end of the input, which PulseView never sends, or for an idle bus. The
# decoder keeps libsigrokdecode's rules, and the captures offered to sigrok-dumps are these fixtures.
# Skips (77) without sigrok-cli.
# Usage: test_decoder.sh FIXTURES_TOOL COMMANDLOG_TOOL DECODERS_DIR ROM_TABLE_TRACE [FEED_TOOL]
set -euo pipefail
fixtures="$1"
commandlog="$2"
export SIGROKDECODE_DIR="$3"
rom_table="$4"
feed="${5:-}"
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v sigrok-cli >/dev/null || { echo "sigrok-cli is not installed: skipped"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$fixtures" "$work" "$rom_table" || fail "fixtures"

data=d0=D0:d1=D1:d2=D2:d3=D3:d4=D4:d5=D5:d6=D6:d7=D7
port="$data:wr=nStrobe:a0=nInit" # our port VCD: the connector lines
bus="$data:wr=/WR:a0=A0:cs=/CS"
reads="$data:wr=/WR:a0=A0:rd=/RD"

# Annotations of one class, without the decoder's prefix. sigrok-cli reports a decoder it cannot load
# only on stderr, so an empty result is an error too.
decode() {
  local file="$1" channels="$2" class="$3"
  sigrok-cli -i "$file" -I vcd -P "sed1330:$channels" -A "sed1330=$class" >"$work/out" 2>"$work/err" \
    || fail "sigrok-cli on $(basename "$file"): $(cat "$work/err")"
  [ -s "$work/out" ] || fail "sigrok-cli gave no $class annotations on $(basename "$file"): $(cat "$work/err")"
  sed 's/^sed1330-1: //' "$work/out"
}

# libsigrokdecode's rules for a decoder (its HACKING): a one-line description of at most 55 characters
# ending with a full stop, annotation class ids apart from row ids, tags sorted, "IC" among them.
sigrok-cli -P sed1330 --show >"$work/show" 2>"$work/err" || fail "sigrok-cli --show: $(cat "$work/err")"
desc="$(sed -n 's/^Description: //p' "$work/show")"
[ "${#desc}" -le 55 ] && [ "${desc: -1}" = . ] || fail "description of ${#desc} characters: $desc"
classes="$(sed -n '/^Annotation classes:/,/^Annotation rows:/s/^- \([^:]*\):.*/\1/p' "$work/show" | sort)"
rows="$(sed -n '/^Annotation rows:/,/^Binary classes:/s/^- \([^ ]*\) .*/\1/p' "$work/show" | sort)"
[ -n "$classes" ] && [ -n "$rows" ] || fail "no classes or rows in: $(cat "$work/show")"
both="$(comm -12 <(echo "$classes") <(echo "$rows"))"
[ -z "$both" ] || fail "class ids that are row ids too: $both"
grep -qxF "    tags = ['Display', 'IC']" "$SIGROKDECODE_DIR/sed1330/pd.py" || fail "tags: $(grep 'tags =' "$SIGROKDECODE_DIR/sed1330/pd.py")"

# The captures offered to sigrok-dumps are these fixtures, as sigrok-cli converts them.
dumps="$SIGROKDECODE_DIR/../dumps/display/sed1330"
for pair in bus:bus-writes reads:bus-reads ninepixels:ninepixels textpage:textpage latea0:late-a0; do
  "$commandlog" "$work/${pair%%:*}.vcd" >"$work/fixture.log" || fail "${pair%%:*}: $(cat "$work/fixture.log")"
  "$commandlog" "$dumps/sed1330-${pair#*:}.sr" >"$work/dump.log" || fail "sed1330-${pair#*:}.sr: $(cat "$work/dump.log")"
  diff -u "$work/fixture.log" "$work/dump.log" >"$work/diff" || { cat "$work/diff"; fail "sed1330-${pair#*:}.sr is not its fixture"; }
done

mnemonic='^(SYSTEM SET|SCROLL|CSRFORM|CGRAM ADR|CSRDIR (right|left|up|down)|OVLAY|HDOT SCR|DISP ON|DISP OFF|CSRW|CSRR|MWRITE|MREAD|SLEEP IN)'
names="setup0 setup1 setup2 textpage widetext ninepixels graphicspage charset characters romtable bus"
for name in $names; do
  file="$work/$name.vcd"
  channels="$port"
  [ "$name" = bus ] && channels="$bus"
  "$commandlog" "$file" >"$work/$name.model" || fail "$name: the model's command log: $(cat "$work/$name.model")"
  # sigrok's VCD import drops the changes at a file's last time stamp: converted to a session, every
  # byte is still there, the last one too.
  sigrok-cli -i "$file" -I vcd -o "$work/$name.sr" 2>"$work/err" || fail "$name: to a session: $(cat "$work/err")"
  "$commandlog" "$work/$name.sr" >"$work/$name.srlog" || fail "$name.sr: $(cat "$work/$name.srlog")"
  diff -u "$work/$name.model" "$work/$name.srlog" >"$work/diff" \
    || { cat "$work/diff"; fail "$name: bytes lost on the way to a session"; }
  decode "$file" "$channels" plain >"$work/$name.decoder"
  diff -u "$work/$name.model" "$work/$name.decoder" >"$work/diff" \
    || { cat "$work/diff"; fail "$name: decoder and model disagree"; }
  # One command annotation per command, starting with the mnemonic of the log.
  decode "$file" "$channels" command >"$work/$name.commands"
  paste -d '\n' "$work/$name.model" "$work/$name.commands" | while IFS= read -r plain && IFS= read -r text; do
    if [[ "$plain" =~ $mnemonic ]]; then
      [[ "$text" == "${BASH_REMATCH[0]}"* ]] || fail "$name: command annotation \"$text\" for \"$plain\""
    fi
  done
  [ "$(wc -l <"$work/$name.commands")" -eq "$(wc -l <"$work/$name.model")" ] \
    || fail "$name: $(wc -l <"$work/$name.commands") command annotations for $(wc -l <"$work/$name.model") commands"
done

# The characters of a write to the text layer, none for a graphics page.
grep -qF 'MWRITE at 0000: 1200 bytes: "Hallo, Welt!' "$work/textpage.commands" \
  || fail "text page without its characters: $(grep MWRITE "$work/textpage.commands")"
grep -qF ': "Breite Zeichen   ' "$work/widetext.commands" \
  || fail "wide cells: $(grep MWRITE "$work/widetext.commands")"
grep -qF ': "Neun Pixel breit    ' "$work/ninepixels.commands" \
  || fail "9-pixel cells: $(grep MWRITE "$work/ninepixels.commands")"
grep -qxF 'MWRITE at 0B50: 1 bytes: "A"' "$work/characters.commands" \
  || fail "text block at 0B50 without its characters: $(grep -m1 MWRITE "$work/characters.commands")"
! grep -E '^MWRITE at [0-9A-F]{4}: 1 bytes$' "$work/characters.commands" \
  || fail "characters in the text block shown as graphics"
grep -qxF 'MWRITE at 0000: 9600 bytes' "$work/graphicspage.commands" \
  || fail "graphics page: $(grep MWRITE "$work/graphicspage.commands")"

# Every byte that fits no command is flagged, and nothing else.
decode "$work/bus.vcd" "$bus" warning >"$work/warnings"
diff -u - "$work/warnings" <<'EOF' || fail "warnings on the bus VCD"
Data without a command before it
Data without a command before it
SYSTEM SET takes 8 parameters: byte ignored
SCROLL cut short: 5 parameters (3, 6, 8 or 10 expected)
CSRFORM cut short: 1 of 2 parameters
HDOT SCR takes 1 parameter: byte ignored
HDOT SCR takes 1 parameter: byte ignored
CSRR takes no parameters: byte ignored
MREAD takes no parameters: byte ignored
MREAD takes no parameters: byte ignored
Unknown command 61
Unknown command 61 takes no parameters: byte ignored
EOF
for name in ${names% bus}; do
  sigrok-cli -i "$work/$name.vcd" -I vcd -P "sed1330:$port" -A sed1330=warning >"$work/out" 2>&1 \
    || fail "sigrok-cli on $name: $(cat "$work/out")"
  [ ! -s "$work/out" ] || fail "$name: warnings: $(cat "$work/out")"
done
# Reads with /RD: the status, display memory after MREAD with the cursor stepping on, the cursor address
# after CSRR, and the warnings for reads that fit no command and for /WR and /RD low together.
decode "$work/reads.vcd" "$reads" reads >"$work/reads.rows"
diff -u - "$work/reads.rows" <<'EOF' || fail "reads"
Status 40: D6 = 1, X line standby
Status 00: D6 = 0, line being displayed
Read 99
Read 41 at 1000
Read 42 at 1001
Cursor address low 03
Cursor address high 10: CSR=1003
Read 77
Status 55: D6 = 1, X line standby
EOF
decode "$work/reads.vcd" "$reads" warning >"$work/reads.warnings"
diff -u - "$work/reads.warnings" <<'EOF' || fail "warnings of the reads"
Data read without MREAD or CSRR
Data read after the two bytes of CSRR
CSRR takes no parameters: byte ignored
/WR and /RD low together
EOF
decode "$work/reads.vcd" "$reads" plain >"$work/reads.plain"
grep -qxF 'MWRITE at 1002: 1 bytes' "$work/reads.plain" \
  || fail "the cursor did not step with the reads: $(grep MWRITE "$work/reads.plain" | tail -n 1)"
# Without /RD assigned the same capture decodes as the writes alone, as the model takes them.
"$commandlog" "$work/reads.vcd" >"$work/reads.model" || fail "reads: the model's command log"
decode "$work/reads.vcd" "$data:wr=/WR:a0=A0" plain >"$work/reads.writes"
diff -u "$work/reads.model" "$work/reads.writes" >"$work/diff" || { cat "$work/diff"; fail "reads without /RD"; }

# Without the end of the input and without a sample of idle bus after the last byte, as PulseView feeds a
# decoder a capture that stops at once: every command is there as it arrived, the last one too; the end
# of the input adds no more than the last command's summary.
if [ -n "$feed" ]; then
  fed() { # session, channels, class
    "$feed" sed1330 "$2" "$3" 0 "$1" >"$work/fed" 2>"$work/err" || fail "feeding $(basename "$1"): $(cat "$work/err")"
  }
  sigrok-cli -i "$work/reads.vcd" -I vcd -o "$work/reads.sr" 2>"$work/err" || fail "reads to a session: $(cat "$work/err")"
  cp "$work/reads.plain" "$work/reads.decoder"
  for name in $names reads; do
    channels="$port"
    [ "$name" = bus ] && channels="$bus"
    [ "$name" = reads ] && channels="$reads"
    fed "$work/$name.sr" "$channels" mnemonic
    diff -q "$work/$name.decoder" "$work/fed" >/dev/null || head -n -1 "$work/$name.decoder" | diff -u - "$work/fed" \
      >"$work/diff" || { cat "$work/diff"; fail "$name: without the end of the input"; }
  done
  # The text page ends with its memory write: there at its command byte, in both rows.
  fed "$work/textpage.sr" "$port" mnemonic
  [ "$(tail -n 1 "$work/fed")" = "MWRITE at 0000" ] || fail "textpage: the last command without the end: $(tail -n 1 "$work/fed")"
  fed "$work/textpage.sr" "$port" command
  [ "$(tail -n 1 "$work/fed")" = "MWRITE at 0000" ] || fail "textpage: the last command's row without the end: $(tail -n 1 "$work/fed")"
  # A complete command needs nothing after it.
  fed "$work/bus.sr" "$bus" mnemonic
  diff -u "$work/bus.decoder" "$work/fed" >"$work/diff" || { cat "$work/diff"; fail "bus: a complete command waits"; }
else
  echo "libsigrokdecode's headers are not installed: the rows without the end of the input are left out"
fi
echo "ok: decoder agrees with the model on $(cat "$work"/*.model | wc -l) commands"

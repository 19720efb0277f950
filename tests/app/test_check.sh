#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --check without a window: against the virtual module where there is no port (said, and an exit status of
# its own), a back end asked for and refused, its exit statuses, and the outputs it refuses.
source "$(dirname "$0")/workdir.sh"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb # would fail at once if the window system were opened
# A port address no parallel port has: the program runs on the simulation.
printf '[COMMON]\nLPTADDRESS=4660\n' >"$work/displaytest.INI"

rc=0; out="$("$work/displaytest" --check 2>&1)" || rc=$?
[ "$rc" -eq 3 ] || fail "--check on the simulation: exit code $rc: $out"
head -n 1 <<<"$out" | grep -q '^Geprüft wird das virtuelle Modul der Simulation, kein echtes Modul' ||
  fail "--check does not begin by saying it checks the simulation: $out"
grep -q 'Speicher: 32 KB' <<<"$out" || fail "--check names no 32 KB: $out"
tail -n 1 <<<"$out" | grep -q '^Ergebnis: das virtuelle Modul der Simulation hat alle Prüfungen bestanden – ein echtes Modul wurde nicht geprüft.$' ||
  fail "--check: $out"

# Direct I/O asked for at an address below $0100: refused with the reason, exit 1, not the simulation's verdict.
printf '[COMMON]\nLPTADDRESS=112\n' >"$work/displaytest.INI"
rc=0; out="$("$work/displaytest" --check --raw-io 2>"$work/err")" || rc=$?
[ "$rc" -eq 1 ] || fail "--check --raw-io refused: exit code $rc: $out"
grep -q 'kann nicht lesen: --raw-io: Adresse \$0070 liegt unter \$0100' <<<"$out" || fail "--check --raw-io: $out"
grep -q 'Ergebnis: nicht geprüft.' <<<"$out" || fail "--check --raw-io: $out"
! grep -q 'bestanden' <<<"$out" || fail "--check --raw-io passed something: $out"
[ ! -s "$work/err" ] || fail "--check --raw-io said it twice: $(cat "$work/err")"
# GPIO and FTDI both named by the settings: neither is looked for, the check says which option chooses.
printf '[COMMON]\nLPTADDRESS=4660\n[GPIO]\nCHIP=gpiochip97\n[FTDI]\nDEVICE=i:0x0403:0x6014\n' >"$work/displaytest.INI"
rc=0; out="$("$work/displaytest" --check 2>"$work/err")" || rc=$?
[ "$rc" -eq 1 ] && [ ! -s "$work/err" ] || fail "--check with GPIO and FTDI: exit code $rc: $out $(cat "$work/err")"
[ "$out" = "$(printf 'Die Modulprüfung kann nicht lesen: die Einstellungsdateien nennen GPIO und FTDI; --gpio oder --ftdi wählt eines\nErgebnis: nicht geprüft.')" ] ||
  fail "--check with GPIO and FTDI: $out"
printf '[COMMON]\nLPTADDRESS=4660\n' >"$work/displaytest.INI"

rc=0; out="$("$work/displaytest" --check --ftdi i:0x0403:0x6014 2>"$work/err")" || rc=$?
[ "$rc" -eq 1 ] || fail "--check without an adapter: exit code $rc: $out"
grep -q 'kann nicht lesen: FT232H i:0x0403:0x6014 nicht gefunden' <<<"$out" || fail "--check without an adapter: $out"
[ ! -s "$work/err" ] || fail "--check without an adapter said it twice: $(cat "$work/err")"
rc=0; out="$("$work/displaytest" --check --gpio gpiochip97 2>"$work/err")" || rc=$?
[ "$rc" -eq 1 ] || fail "--check without the GPIO chip: exit code $rc: $out"
[ "$(grep -c 'gpiochip97 nicht gefunden' <<<"$out")" -eq 1 ] && [ ! -s "$work/err" ] ||
  fail "--check --gpio: the message not once: $out $(cat "$work/err")"

# /RD left out of the adapter's pins: the check says which setting adds it, before the adapter is looked for.
printf '[COMMON]\nLPTADDRESS=4660\n[FTDI]\nPINS=C0,C1,-\n' >"$work/displaytest.INI"
rc=0; out="$("$work/displaytest" --check --ftdi i:0x0403:0x6014 2>/dev/null)" || rc=$?
[ "$rc" -eq 1 ] || fail "--check without /RD: exit code $rc: $out"
grep -q '/RD ist am FT232H nicht angeschlossen: in der Einstellungsdatei im Abschnitt FTDI bei PINS' <<<"$out" ||
  fail "--check without /RD: $out"
rc=0; out="$("$work/displaytest" --check --gpio gpiochip0:4,17,27,22,5,6,13,19,26,21 2>/dev/null)" || rc=$?
[ "$rc" -eq 1 ] || fail "--check --gpio without /RD: exit code $rc: $out"
grep -q 'die elfte Leitung für /RD angeben' <<<"$out" || fail "--check --gpio without /RD: $out"

rc=0; out="$("$work/displaytest" --check --trace "$work/t" 2>&1)" || rc=$?
[ "$rc" -eq 2 ] || fail "--check --trace: exit code $rc"
grep -q 'Die Optionen --check und --trace schließen einander aus' <<<"$out" || fail "--check --trace: $out"
[ ! -e "$work/t" ] || fail "--check --trace created the trace"
echo "ok"

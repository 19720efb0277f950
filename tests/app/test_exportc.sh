#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --export-c without a window: the header, put to the C compiler and run, sends exactly what the program
# sends at start-up (its own trace); a path that cannot be written is found before anything is changed.
. "$(dirname "$0")/workdir.sh"
cc="$2"

# The start-up's bus bytes from the trace: a byte is taken when /WR (bit 0 of base + 2) goes back to 0,
# A0 is bit 2 (the program writes only 00, 01, 04 and 05 there). One line "C40" or "D30" per byte, as the recorder below prints them.
decode() {
  awk '$1 == "0378" { data = $2 }
       $1 == "037A" { strobe = $2 == "01" || $2 == "05"
                      if (was && !strobe) printf "%s%s\n", a0 ? "C" : "D", data
                      was = strobe; a0 = $2 == "04" || $2 == "05" }' "$1"
}
cat >"$work/main.c" <<'C'
#include <stdio.h>
#include "start.h"
static void command(uint8_t b) { printf("C%02X\n", b); }
static void data(uint8_t b) { printf("D%02X\n", b); }
int main(void) { displaytest_send(command, data); return 0; }
C

# No window system at all (and no runtime folder for it), no word about either, and no settings written.
rc=0; (unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR; QT_QPA_PLATFORM=xcb "$work/displaytest" --export-c "$work/start.h" 2>"$work/err.txt") || rc=$?
[ "$rc" -eq 0 ] || fail "--export-c: exit code $rc: $(cat "$work/err.txt")"
[ ! -s "$work/err.txt" ] || fail "--export-c said: $(cat "$work/err.txt")"
[ ! -e "$work/displaytest.INI" ] || fail "--export-c wrote the settings"
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/send" "$work/main.c" -I"$work" || fail "the header does not compile"
"$work/send" >"$work/sent.txt"

# The program's own start-up, traced until the window has sent both pages.
"$work/displaytest" --trace "$work/t.txt" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 150); do [ -f "$work/t.txt" ] && [ "$(wc -l <"$work/t.txt")" -ge 115000 ] && break; sleep 0.1; done
kill -TERM "$pid"; wait "$pid" || true
decode "$work/t.txt" >"$work/traced.txt"
[ "$(wc -l <"$work/sent.txt")" -gt 19000 ] || fail "the header sends $(wc -l <"$work/sent.txt") bytes"
cmp -s "$work/sent.txt" "$work/traced.txt" ||
  fail "the header does not send the start-up: $(diff "$work/sent.txt" "$work/traced.txt" | head -5)"

# "-" is standard output.
"$work/displaytest" --export-c - >"$work/stdout.h" 2>/dev/null || fail "--export-c -: exit code $?"
cmp -s "$work/stdout.h" "$work/start.h" || fail "--export-c - differs from the file"

# A closed or full standard output: said in German, status 1 (never written into a descriptor the
# window system took in its place).
while IFS='|' read -r redirect expected; do
  rc=0; eval "\"\$work/displaytest\" --export-c - $redirect 2>\"\$work/err.txt\"" || rc=$?
  [ "$rc" -eq 1 ] || fail "--export-c - $redirect: exit code $rc"
  grep -qF -- "Der C-Quelltext kann nicht auf die Standardausgabe geschrieben werden: $expected." "$work/err.txt" ||
    fail "--export-c - $redirect: $(cat "$work/err.txt")"
done <<'CASES'
>&-|Sie ist geschlossen
1</dev/null|Sie ist nur zum Lesen geöffnet
>/dev/full|Auf dem Datenträger ist kein Platz mehr frei
CASES

# A header already there is only replaced by a complete one: a write that fails half-way (the file size
# limit standing in for a full disk) leaves it as it was, and nothing beside it.
echo alt >"$work/keep.h"
rc=0; (trap '' XFSZ; ulimit -f 64; exec "$work/displaytest" --export-c "$work/keep.h") 2>"$work/err.txt" || rc=$?
[ "$rc" -eq 1 ] || fail "export past the size limit: exit code $rc"
grep -qF "Der C-Quelltext „$work/keep.h“ kann nicht geschrieben werden: Die Datei ist zu groß." "$work/err.txt" ||
  fail "export past the size limit: $(cat "$work/err.txt")"
[ "$(cat "$work/keep.h")" = alt ] || fail "a failed export spoilt the header already there"
[ -z "$(find "$work" -maxdepth 1 -name '.keep.h*')" ] || fail "a failed export left a file behind"
# Replaced through a symbolic link: the link stays, the file it names gets the header and keeps its mode.
echo alt >"$work/real.h"; chmod 640 "$work/real.h"; ln -s real.h "$work/link.h"
"$work/displaytest" --export-c "$work/link.h" 2>/dev/null || fail "export through a link: exit code $?"
[ -L "$work/link.h" ] && cmp -s "$work/real.h" "$work/start.h" && [ "$(stat -c %a "$work/real.h")" = 640 ] ||
  fail "export through a link: $(ls -l "$work/link.h" "$work/real.h")"

# Refused: status 1 for a path that cannot be written, 2 for the usage; a file already there keeps its content.
rm -f "$work/displaytest.INI"
echo alt >"$work/keep.h"
while IFS='|' read -r status args expected; do
  # shellcheck disable=SC2086
  rc=0; "$work/displaytest" $args >"$work/out.txt" 2>"$work/err.txt" || rc=$?
  [ "$rc" -eq "$status" ] || fail "$args: exit code $rc: $(cat "$work/err.txt")"
  grep -qF -- "$expected" "$work/err.txt" || fail "$args: $(cat "$work/err.txt")"
  [ "$(cat "$work/keep.h")" = alt ] || fail "$args: keep.h was changed"
  [ ! -e "$work/displaytest.INI" ] || fail "$args: the settings were written"
  [ ! -e "$work/fehlt" ] || fail "$args: a folder was created"
done <<CASES
1|--export-c $work/fehlt/x.h|Der C-Quelltext „$work/fehlt/x.h“ kann nicht geschrieben werden: Datei oder Ordner nicht gefunden.
1|--export-c $work|Der C-Quelltext „$work“ kann nicht geschrieben werden: Der Pfad ist ein Ordner.
1|--export-c /dev/full|Der C-Quelltext „/dev/full“ kann nicht geschrieben werden: Auf dem Datenträger ist kein Platz mehr frei.
2|--export-c $work/keep.h --trace $work/t2.txt|Die Optionen --export-c und --trace schließen einander aus
2|--export-c $work/keep.h --gpio gpiochip0|Die Optionen --export-c und --gpio schließen einander aus
2|--export-c $work/keep.h --export-c $work/other.h|Die Option --export-c ist doppelt angegeben
2|--export-c $work/displaytest.INI|--export-c nennt die Einstellungsdatei
CASES
[ ! -e "$work/t2.txt" ] || fail "a refused start created the trace"
echo "export-c: all passed"

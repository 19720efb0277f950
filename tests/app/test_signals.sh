#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SIGTERM and SIGINT close the program like its close command: settings, trace, VCD and snapshot are written.
# When the settings cannot be written, the program says so on standard error and ends with status 1.
. "$(dirname "$0")/workdir.sh"

# Starts the program in the background ($pid) and waits until the start-up has been written
# (both pages: about 115,000 port writes).
start() {
  rm -f "$work/trace.txt"
  "$work/displaytest" --trace "$work/trace.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
  for _ in $(seq 1 100); do
    [ -f "$work/trace.txt" ] && [ "$(wc -l < "$work/trace.txt")" -ge 115000 ] && break
    sleep 0.1
  done
}

for sig in TERM INT; do
  rm -f "$work"/displaytest.INI "$work"/trace.txt "$work"/panel.png "$work"/lines.vcd
  printf '; eigene Notiz\n[COMMON]\nLPTADDRESS=$278\n' > "$work/displaytest.INI"
  start --snapshot "$work/panel.png" --vcd "$work/lines.vcd"
  kill -s "$sig" "$pid"
  rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/out.txt" "$work/err.txt"; fail "SIG$sig: exit code $rc"; }

  # Settings written back in place, the comment kept.
  expected=$'; eigene Notiz\n[COMMON]\nLPTADDRESS=632\nLPTBIDIR=0'
  [ "$(cat "$work/displaytest.INI")" = "$expected" ] || fail "SIG$sig: settings file: $(cat "$work/displaytest.INI")"

  # The trace starts with SYSTEM SET for two graphics pages, on the port from the settings file.
  head -n 6 "$work/trace.txt" | tr '\n' ' ' | grep -qx '0278 40 027A 04 027A 04 027A 05 027A 04 027A 00 ' \
    || fail "SIG$sig: trace does not start with SYSTEM SET on \$278"
  grep -Eqv '^[0-9A-F]{4} [0-9A-F]{2}$' "$work/trace.txt" && fail "SIG$sig: malformed trace line"
  lines=$(wc -l < "$work/trace.txt")
  [ $((lines % 6)) -eq 0 ] || fail "SIG$sig: trace ends in the middle of a byte ($lines lines)"

  # Snapshot: a 320 x 240 PNG.
  [ "$(head -c 8 "$work/panel.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "SIG$sig: no PNG"
  [ "$(od -An -tu1 -j16 -N8 "$work/panel.png" | tr -s ' ')" = " 0 0 1 64 0 0 0 240" ] || fail "SIG$sig: PNG size"

  # VCD: a header and as many time steps as writes to the port.
  grep -q '^\$enddefinitions' "$work/lines.vcd" || fail "SIG$sig: VCD header"
  grep -q '^#' "$work/lines.vcd" || fail "SIG$sig: VCD has no time steps"
done

# A settings file that is a folder cannot be written, not even by root: no box may wait for a click.
rm -f "$work/displaytest.INI"; mkdir "$work/displaytest.INI"
for sig in TERM INT; do
  start
  kill -s "$sig" "$pid"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -s KILL "$pid"
    fail "SIG$sig: unwritable settings: the program did not end"
  fi
  rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 1 ] || { cat "$work/err.txt"; fail "SIG$sig: unwritable settings: exit code $rc"; }
  grep -qF "displaytest: Die Einstellungsdatei „$work/displaytest.INI“ kann nicht geschrieben werden: " \
    "$work/err.txt" || fail "SIG$sig: no message with the path: $(cat "$work/err.txt")"
  grep -qF "Ordner" "$work/err.txt" || fail "SIG$sig: no reason: $(cat "$work/err.txt")"
done
echo "ok: SIGTERM and SIGINT"

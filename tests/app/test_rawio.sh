#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --raw-io with the window where direct I/O is refused: the reason on standard error, the program runs on
# the simulation (a snapshot of its panel is still written).
. "$(dirname "$0")/workdir.sh"

printf '[COMMON]\nLPTADDRESS=112\n' >"$work/displaytest.INI"
"$work/displaytest" --raw-io --snapshot "$work/panel.png" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
for _ in $(seq 1 100); do
  grep -q -- '--raw-io' "$work/err.txt" && break
  sleep 0.1
done
kill -s TERM "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$work/err.txt")"
grep -q -- '^displaytest: --raw-io: Adresse \$0070 liegt unter \$0100, bei den Bausteinen der Hauptplatine.*das Programm läuft nur auf der Simulation$' \
  "$work/err.txt" || fail "no reason on stderr: $(cat "$work/err.txt")"
[ -s "$work/panel.png" ] || fail "no snapshot"
echo ok

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --analyser with libsigrok's demo driver runs until SIGTERM, then saves the captured panel and the capture;
# replaying the saved capture gives that panel. An analyser that is not there is said, and the program
# runs on and ends normally.
. "$(dirname "$0")/workdir.sh"

# The demo driver comes with libsigrok; without it there is nothing to capture from.
sigrok-cli -d demo --scan >/dev/null 2>&1 || { echo "SKIP: no demo driver"; exit 0; }

"$work/displaytest" --analyser demo:logic_channels=16:samplerate=1M --snapshot "$work/live.png" \
  --save-capture "$work/capture.vcd" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
sleep 3
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || { cat "$work/err.txt"; fail "exit code $rc after SIGTERM"; }
grep -q "unter 8 MHz" "$work/err.txt" || fail "no warning for 1 MHz: $(cat "$work/err.txt")"
grep -q "vorzeitig" "$work/err.txt" && fail "a capture stopped by SIGTERM counted as ended early"
grep -q '^\$var wire 1 ) nWR \$end$' "$work/capture.vcd" || fail "capture is no bus VCD"
[ "$(grep -c '^0)$' "$work/capture.vcd")" -gt 100 ] || fail "capture holds hardly a byte"
[ "$(head -c 8 "$work/live.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG"

# The saved capture replays to the captured panel, pixel for pixel.
"$work/displaytest" --replay "$work/capture.vcd" --snapshot "$work/replayed.png" >/dev/null 2>&1 &
pid=$!
sleep 2
kill -TERM "$pid"
wait "$pid" || fail "replay of the capture failed"
cmp -s "$work/live.png" "$work/replayed.png" || fail "replayed capture differs from the captured panel"

# No such analyser: said in German on stderr, the program runs until it is ended, the capture file is a VCD
# without bytes.
"$work/displaytest" --analyser fx2lafw:conn=99.99 --save-capture "$work/none.vcd" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
sleep 2
kill -0 "$pid" || fail "the program ended by itself without an analyser"
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc without an analyser"
grep -q 'Kein Logikanalysator „fx2lafw:conn=99.99“ gefunden.*libsigrok4' "$work/err.txt" \
  || fail "no message for a missing analyser: $(cat "$work/err.txt")"
grep -q 'enddefinitions' "$work/none.vcd" || fail "no VCD without an analyser"
echo OK

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --analyser with libsigrok's demo driver runs until SIGTERM, then saves the captured panel and the capture;
# replaying the saved capture gives that panel. An analyser that is not there is said, and the program
# runs on and ends normally.
. "$(dirname "$0")/workdir.sh"

# The demo driver comes with libsigrok; without it there is nothing to capture from.
sigrok-cli -d demo --scan >/dev/null 2>&1 || { echo "SKIP: no demo driver"; exit 0; }

# Waits until the program's start-up is in its trace: the windows are up, the signals handled, and a
# capture has begun. A loaded machine (the sanitizer build) may take seconds for that.
started() { # trace
  for _ in $(seq 1 300); do
    [ -f "$1" ] && [ "$(wc -l < "$1")" -ge 115000 ] && return 0
    sleep 0.1
  done
  fail "the program did not finish its start-up"
}

# A driver or an option libsigrok does not know is a wrong option: exit 2 before any window.
for row in "demo:samplerat=1M|„samplerat=1M“" "fx2lafx|keinen Treiber „fx2lafx“" \
  "demo:conn=1.2|nimmt die Option „conn“ nicht an"; do
  rc=0; timeout 20 "$work/displaytest" --analyser "${row%%|*}" >"$work/out.txt" 2>"$work/err.txt" || rc=$?
  [ "$rc" -eq 2 ] || fail "--analyser ${row%%|*}: exit code $rc, not 2"
  grep -qF "${row#*|}" "$work/err.txt" || fail "--analyser ${row%%|*}: $(cat "$work/err.txt")"
done

"$work/displaytest" --analyser demo:logic_channels=16:samplerate=1M --snapshot "$work/live.png" \
  --save-capture "$work/capture.vcd" --trace "$work/t1.txt" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
started "$work/t1.txt"
sleep 2
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || { cat "$work/err.txt"; fail "exit code $rc after SIGTERM"; }
grep -q "unter 8 MHz" "$work/err.txt" || fail "no warning for 1 MHz: $(cat "$work/err.txt")"
grep -q "vorzeitig" "$work/err.txt" && fail "a capture stopped by SIGTERM counted as ended early"
grep -q '^\$var wire 1 ) nWR \$end$' "$work/capture.vcd" || fail "capture is no bus VCD"
[ "$(grep -c '^0)$' "$work/capture.vcd")" -gt 100 ] || fail "capture holds hardly a byte"
[ "$(head -c 8 "$work/live.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG"

# The saved capture replays to the captured panel, pixel for pixel.
"$work/displaytest" --replay "$work/capture.vcd" --snapshot "$work/replayed.png" --trace "$work/t2.txt" \
  >/dev/null 2>&1 &
pid=$!
started "$work/t2.txt"
kill -TERM "$pid"
wait "$pid" || fail "replay of the capture failed"
cmp -s "$work/live.png" "$work/replayed.png" || fail "replayed capture differs from the captured panel"

# No such analyser: said in German on stderr, the program runs until it is ended, the capture file is a VCD
# without bytes.
"$work/displaytest" --analyser fx2lafw:conn=99.99 --save-capture "$work/none.vcd" --trace "$work/t3.txt" \
  >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
started "$work/t3.txt"
for _ in $(seq 1 100); do grep -q 'Logikanalysator' "$work/err.txt" && break; sleep 0.1; done
sleep 0.5
kill -0 "$pid" || fail "the program ended by itself without an analyser"
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc without an analyser"
grep -q 'Kein Logikanalysator „fx2lafw:conn=99.99“ gefunden.*libsigrok4' "$work/err.txt" \
  || fail "no message for a missing analyser: $(cat "$work/err.txt")"
grep -q 'enddefinitions' "$work/none.vcd" || fail "no VCD without an analyser"
# The settings file's section key by key: its rate holds without samplerate=, a key given twice and a
# channel out of range are named, and the program runs on.
printf '[ANALYSER]\nRATE=1000000\nWR=8\nWR=12\nD0=99\n' > "$work/displaytest.INI"
"$work/displaytest" --analyser demo:logic_channels=16 --trace "$work/t4.txt" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
started "$work/t4.txt"
for _ in $(seq 1 100); do grep -q 'unter 8 MHz' "$work/err.txt" && break; sleep 0.1; done
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc with the settings' section"
grep -q 'Die Abtastrate 1 MHz' "$work/err.txt" || fail "the settings' rate did not hold: $(cat "$work/err.txt")"
grep -q 'mehrmals da (WR=8, WR=12)' "$work/err.txt" || fail "a key given twice not named: $(cat "$work/err.txt")"
grep -q 'Kanal 99 für D0 liegt außerhalb' "$work/err.txt" || fail "D0=99 not said out of range: $(cat "$work/err.txt")"
# A mapping whose lines clash is refused once, not also said to keep its defaults; the command line's
# lines over the file's can mend it.
printf '[ANALYSER]\nD0=8\n' > "$work/displaytest.INI"
rc=0; "$work/displaytest" --analyser demo:logic_channels=16 >"$work/out.txt" 2>"$work/err.txt" || rc=$?
[ "$rc" -eq 2 ] || fail "a clashing mapping: exit code $rc"
[ "$(grep -c 'zweimal belegt' "$work/err.txt")" -eq 1 ] || fail "a clashing mapping said twice: $(cat "$work/err.txt")"
! grep -q 'Voreinstellung' "$work/err.txt" || fail "a clashing mapping said to keep its defaults: $(cat "$work/err.txt")"
"$work/displaytest" --analyser demo:logic_channels=16 --analyser-channels WR=12 --trace "$work/t5.txt" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
started "$work/t5.txt"
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || fail "a clash mended on the command line: exit code $rc: $(cat "$work/err.txt")"
! grep -q 'zweimal belegt' "$work/err.txt" || fail "a clash mended on the command line still said: $(cat "$work/err.txt")"
rm -f "$work/displaytest.INI"
echo OK

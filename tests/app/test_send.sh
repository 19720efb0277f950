#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --send without a window: answers on standard output, the outputs after the script, exit 0/1/2; a script
# with an error sends nothing. --save-script of a replayed recording sent again gives the same port writes.
. "$(dirname "$0")/workdir.sh"
rom="$(realpath "$2")"
cd "$work"

cat > ok.txt <<'SCRIPT'
# Text page at 0000, "Hallo" read back
SYSTEM SET 30 87 07 27 2F EF 28 00
SCROLL 00 00 F0 00 30 F0
OVLAY 00
CSRDIR +1
DISP ON 04
CSRW 0000
MWRITE "Hallo"
CSRW 0000
MREAD 5
CSRR
STATUS
PAUSE 1 ms
SCRIPT
rc=0; ./displaytest --send ok.txt --trace t.txt --snapshot s.png >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 0 ] || { cat err.txt; fail "good script: exit $rc"; }
grep -qx 'MREAD 48 61 6C 6C 6F „Hallo“ (Simulation)' out.txt || { cat out.txt; fail "MREAD answer"; }
grep -qx 'CSRR 0005 (Simulation)' out.txt || { cat out.txt; fail "CSRR answer"; }
grep -q '^STATUS [0-9A-F][0-9A-F]: D6 = [01] (Simulation)$' out.txt || { cat out.txt; fail "STATUS answer"; }
[ "$(wc -l < out.txt)" -eq 3 ] || { cat out.txt; fail "more than the answers on standard output"; }
grep -q 'kein Portzugriff: das Skript läuft auf dem simulierten Modul' err.txt || { cat err.txt; fail "not said that it ran on the virtual module"; }
# 9 + 7 + 2 + 1 + 2 + 3 + 6 + 3 + 1 + 1 bytes, six port writes each.
[ "$(wc -l < t.txt)" -eq $((35 * 6)) ] || fail "trace has $(wc -l < t.txt) lines"
head -1 t.txt | grep -qx '0378 40' || fail "trace does not start with SYSTEM SET"

# The snapshot is the virtual display after the script: the same panel the replay of its trace shows.
"$work/displaytest" --replay t.txt --snapshot r.png --trace live.txt >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 150); do [ -f live.txt ] && [ "$(wc -l < live.txt)" -ge 115000 ] && break; sleep 0.1; done
kill -s TERM "$pid"; wait "$pid" || fail "replay of the sent trace failed"
cmp -s s.png r.png || fail "--send snapshot differs from the replayed panel"

# Standard input.
printf 'CSRW 1234\nCSRR\n' | ./displaytest --send - >out.txt 2>/dev/null || fail "standard input: exit $?"
grep -qx 'CSRR 1234 (Simulation)' out.txt || fail "standard input: no answer"

# A script error: file, line and column on stderr, exit 2, and nothing sent (the trace is not even made).
printf 'CSRW 0000\nMWRITE 41 4G\n' > bad.txt
rc=0; ./displaytest --send bad.txt --trace bt.txt >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 2 ] || fail "script error: exit $rc"
grep -q '^displaytest: bad.txt:2:11: nach MWRITE wird ein Byte in Hex' err.txt || { cat err.txt; fail "script error message"; }
[ ! -e bt.txt ] || fail "a script with an error sent something"
[ ! -s out.txt ] || fail "a script with an error printed answers"

# A warning is said and the line is sent.
printf 'HDOT SCR 09\n' > warn.txt
./displaytest --send warn.txt --trace wt.txt >/dev/null 2>err.txt || fail "warning: exit $?"
grep -q 'warn.txt:1:10: Warnung: HDOT SCR: 09 liegt außerhalb' err.txt || { cat err.txt; fail "warning not said"; }
[ "$(wc -l < wt.txt)" -eq 12 ] || fail "warned line not sent"

# SIGTERM or SIGINT in a long pause: the script stops there, said so, exit 1; trace and snapshot are
# complete with what was sent.
printf 'C 40\nD 30 87\nPAUSE 3600 s\nD 07\n' > long.txt
for sig in TERM INT; do
  rm -f lt.txt ls.png
  ./displaytest --send long.txt --trace lt.txt --snapshot ls.png >/dev/null 2>err.txt &
  pid=$!
  for _ in $(seq 1 100); do [ -f lt.txt ] && [ "$(wc -l < lt.txt)" -ge 18 ] && break; sleep 0.1; done
  kill -s "$sig" "$pid"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then kill -s KILL "$pid"; fail "SIG$sig in a pause: the program did not end"; fi
  rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 1 ] || { cat err.txt; fail "SIG$sig in a pause: exit $rc"; }
  grep -q "long.txt: abgebrochen (SIG$sig) vor Zeile 4: 3 von 4 Bytes gesendet" err.txt || { cat err.txt; fail "SIG$sig: not said"; }
  [ "$(wc -l < lt.txt)" -eq 18 ] || fail "SIG$sig: trace has $(wc -l < lt.txt) lines"
  [ "$(head -c 8 ls.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "SIG$sig: no snapshot"
done

# A file that cannot be read, usage errors: exit 2.
rc=0; ./displaytest --send missing.txt 2>err.txt || rc=$?
[ "$rc" -eq 2 ] && grep -q 'Das Skript missing.txt kann nicht gelesen werden' err.txt || fail "missing script: exit $rc"
for args in "--send ok.txt --replay t.txt" "--send ok.txt --check" "--save-script x.txt" "--send ok.txt --trace ok.txt"; do
  rc=0; ./displaytest $args >/dev/null 2>&1 || rc=$?
  [ "$rc" -eq 2 ] || fail "$args: exit $rc, not 2"
done
grep -q 'MWRITE "Hallo"' ok.txt || fail "--trace naming the script overwrote it"

# A back end that cannot be had: exit 1, said why, nothing answered.
rc=0; ./displaytest --send ok.txt --gpio /dev/gpiochip-none >out.txt 2>err.txt || rc=$?
[ "$rc" -eq 1 ] || fail "missing GPIO chip: exit $rc"
[ -s err.txt ] && [ ! -s out.txt ] || fail "missing GPIO chip: no reason, or answers"
# GPIO and FTDI both named by the settings: said before any output is made, nothing sent.
printf '[GPIO]\nCHIP=gpiochip97\n[FTDI]\nDEVICE=i:0x0403:0x6014\n' > displaytest.INI
rc=0; ./displaytest --send ok.txt --trace both.txt >out.txt 2>err.txt || rc=$?
rm -f displaytest.INI
[ "$rc" -eq 1 ] && [ ! -s out.txt ] && [ ! -e both.txt ] || fail "GPIO and FTDI: exit $rc, or answers, or a trace"
[ "$(cat err.txt)" = "displaytest: die Einstellungsdateien nennen GPIO und FTDI (Abschnitte GPIO und FTDI); --gpio oder --ftdi wählt eines" ] ||
  fail "GPIO and FTDI: $(cat err.txt)"
# Direct I/O asked for at an address below $0100: refused with the reason, exit 1, not run on the simulation.
printf '[COMMON]\nLPTADDRESS=112\n' > displaytest.INI
rc=0; ./displaytest --send ok.txt --raw-io >out.txt 2>err.txt || rc=$?
rm -f displaytest.INI
[ "$rc" -eq 1 ] || fail "--send --raw-io refused: exit $rc"
grep -q -- '--raw-io: Adresse \$0070 liegt unter \$0100' err.txt || fail "--send --raw-io refused: $(cat err.txt)"
[ ! -s out.txt ] || fail "--send --raw-io refused: answered on the simulation"

# The round trip: a recording replayed, saved as a script, sent again: the same port writes.
"$work/displaytest" --replay "$rom" --save-script rom.txt --trace live2.txt >err.txt 2>&1 &
pid=$!
for _ in $(seq 1 150); do [ -f live2.txt ] && [ "$(wc -l < live2.txt)" -ge 115000 ] && break; sleep 0.1; done
kill -s TERM "$pid" || true; wait "$pid" || { cat err.txt; fail "--save-script with --replay failed"; }
head -1 rom.txt | grep -q '^# displaytest-Befehlsskript: Aufzeichnung rom-table.trace' || fail "script header: $(head -1 rom.txt)"
./displaytest --send rom.txt --trace again.txt >/dev/null 2>&1 || fail "sending the saved script: exit $?"
cmp -s "$rom" again.txt || fail "the saved script does not give the recording's port writes again"

# A live capture (libsigrok's demo driver) saved as a script at the end: the same script as its saved
# capture gives when replayed, and it sends.
if sigrok-cli -d demo --scan >/dev/null 2>&1; then
  "$work/displaytest" --analyser demo:logic_channels=16:samplerate=1M --save-capture cap.vcd --save-script cap.txt \
    --trace live3.txt >/dev/null 2>err.txt &
  pid=$!
  for _ in $(seq 1 300); do [ -f live3.txt ] && [ "$(wc -l < live3.txt)" -ge 115000 ] && break; sleep 0.1; done
  sleep 1
  kill -s TERM "$pid" || true; wait "$pid" || { cat err.txt; fail "--save-script with --analyser failed"; }
  [ "$(grep -c '^MWRITE\|^D \|^C ' cap.txt)" -gt 10 ] || fail "the capture's script holds hardly a byte"
  "$work/displaytest" --replay cap.vcd --save-script cap2.txt --trace live4.txt >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 150); do [ -f live4.txt ] && [ "$(wc -l < live4.txt)" -ge 115000 ] && break; sleep 0.1; done
  kill -s TERM "$pid" || true; wait "$pid" || fail "replay of the capture failed"
  cmp -s <(tail -n +2 cap.txt) <(tail -n +2 cap2.txt) || fail "capture's script differs from its replayed VCD's"
  ./displaytest --send cap.txt >/dev/null 2>&1 || fail "the capture's script does not send: exit $?"
else
  echo "SKIP (live capture): no demo driver"
fi
echo "ok"

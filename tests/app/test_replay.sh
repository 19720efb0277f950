#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --replay FILE with --snapshot: the picture saved at the end is the recording's panel after its last byte,
# while the live model takes the program's own start-up. A file that is no recording ends the program with
# a German message and changes nothing.
. "$(dirname "$0")/workdir.sh"

# Runs the program until its start-up is in the trace (about 115,000 port writes), then ends it by SIGTERM.
run() {
  local trace="$1"; shift
  "$work/displaytest" --trace "$trace" "$@" >"$work/out.txt" 2>&1 &
  local pid=$!
  for _ in $(seq 1 150); do
    [ -f "$trace" ] && [ "$(wc -l < "$trace")" -ge 115000 ] && break
    sleep 0.1
  done
  kill -s TERM "$pid"
  local rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/out.txt"; fail "$*: exit code $rc"; }
  [ "$(wc -l < "$trace")" -ge 115000 ] || fail "$*: the live model got no start-up"
}

run "$work/live.txt" --snapshot "$work/live.png"
lines=$(wc -l < "$work/live.txt")
[ $((lines % 6)) -eq 0 ] || fail "trace ends in the middle of a byte ($lines lines)"

# The recorded start-up gives the live panel, pixel for pixel.
run "$work/again.txt" --replay "$work/live.txt" --snapshot "$work/replayed.png"
cmp -s "$work/live.png" "$work/replayed.png" || fail "replayed start-up differs from the live panel"

# With DISP OFF at its end the recording's panel is blank, like that of a recording of DISP OFF alone;
# the live panel (the start-up again) is not what is saved.
off=$'0378 58\n037A 04\n037A 04\n037A 05\n037A 04\n037A 00'
{ cat "$work/live.txt"; echo "$off"; } > "$work/off.txt"
echo "$off" > "$work/onlyoff.txt"
run "$work/t1.txt" --replay "$work/off.txt" --snapshot "$work/off.png"
run "$work/t2.txt" --replay "$work/onlyoff.txt" --snapshot "$work/blank.png"
cmp -s "$work/off.png" "$work/blank.png" || fail "recording ending in DISP OFF: not a blank panel"
cmp -s "$work/off.png" "$work/live.png" && fail "the snapshot shows the live panel, not the recording"

# A logic analyser's session gives the panel of the VCD it was made from, and not the blank one.
data="$(dirname "$0")/../simulator/data"
run "$work/t3.txt" --replay "$data/hello_bus.vcd" --snapshot "$work/bus_vcd.png"
run "$work/t4.txt" --replay "$data/hello_bus.sr" --snapshot "$work/bus_sr.png"
cmp -s "$work/bus_vcd.png" "$work/bus_sr.png" || fail "session and its VCD give different panels"
cmp -s "$work/bus_sr.png" "$work/blank.png" && fail "session: a blank panel"

# A cut-off session: exit code 1 and the reason.
head -c 300 "$data/hello_bus.sr" > "$work/cut.sr"
rc=0; timeout 30 "$work/displaytest" --replay "$work/cut.sr" >"$work/out.txt" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "cut-off session: exit code $rc"
grep -q 'cut.sr kann nicht geladen werden: .*ZIP-Archiv' "$work/out.txt" || fail "cut-off session: $(cat "$work/out.txt")"

# Not a recording: exit code 1, the line named, no window, no settings file written.
rm -f "$work/displaytest.INI"
printf '0378 40\n037A 4\n' > "$work/bad.txt"
rc=0; timeout 30 "$work/displaytest" --replay "$work/bad.txt" --snapshot "$work/bad.png" >"$work/out.txt" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "bad recording: exit code $rc"
grep -q 'bad.txt kann nicht geladen werden: Zeile 2: ' "$work/out.txt" || fail "bad recording: $(cat "$work/out.txt")"
[ ! -e "$work/displaytest.INI" ] && [ ! -e "$work/bad.png" ] || fail "bad recording: files written"
# A named pipe is refused at once; reading it would wait for a writer for ever.
mkfifo "$work/pipe.vcd"
rc=0; timeout 30 "$work/displaytest" --replay "$work/pipe.vcd" >"$work/out.txt" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "named pipe: exit code $rc"
grep -q 'pipe.vcd kann nicht geladen werden: .*keine gewöhnliche Datei' "$work/out.txt" || fail "named pipe: $(cat "$work/out.txt")"
echo "ok: --replay"

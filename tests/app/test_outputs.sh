#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The files the program writes: an output that cannot be created or written is named with its reason on
# standard error and ends the program with status 1; an output that is the recording to replay, or another
# output, is refused with status 2 before anything is written.
. "$(dirname "$0")/workdir.sh"

# Starts the program in the background ($pid) with its messages in err.txt.
start() {
  "$work/displaytest" "$@" >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
}
# Waits until `cmd` succeeds (at most 15 s), then ends the program by signal $1; its status in $rc.
stop_when() {
  local sig="$1"; shift
  for _ in $(seq 1 150); do "$@" && break; sleep 0.1; done
  kill -s "$sig" "$pid" 2>/dev/null || true
  rc=0; wait "$pid" || rc=$?
}
startup_traced() { [ -f "$work/t.txt" ] && [ "$(wc -l < "$work/t.txt")" -ge 115000 ]; }
errors_shown() { [ "$(grep -c 'kann nicht' "$work/err.txt")" -ge "$1" ]; }
# The message naming the file $1 with the reason $2, exactly once.
expect_message() {
  local n; n=$(grep -cF -- "$1" "$work/err.txt" || true)
  [ "$n" -eq 1 ] || fail "$1: $n times in: $(cat "$work/err.txt")"
  grep -F -- "$1" "$work/err.txt" | grep -qF -- ": $2." || fail "$1: not for \"$2\": $(cat "$work/err.txt")"
}

# An output that cannot be written: status 1 at once, before any window (no settings written), every such
# output named with its reason, and the others keep what they held (checked before any is opened).
ln -s loop "$work/loop"
long="$work/$(printf 'x%.0s' $(seq 1 300))"
while IFS='|' read -r args expected; do
  rm -f "$work/displaytest.INI"
  echo alt > "$work/keep.txt"; echo alt > "$work/keep.vcd"
  # shellcheck disable=SC2086
  rc=0; timeout 30 "$work/displaytest" $args >"$work/out.txt" 2>"$work/err.txt" || rc=$?
  [ "$rc" -eq 1 ] || fail "$args: exit code $rc: $(cat "$work/err.txt")"
  IFS='~' read -ra messages <<<"$expected"
  for m in "${messages[@]}"; do expect_message "${m%%:*}" "${m#*:}"; done
  [ ! -e "$work/displaytest.INI" ] || fail "$args: the program ran"
  [ "$(cat "$work/keep.txt")" = alt ] && [ "$(cat "$work/keep.vcd")" = alt ] || fail "$args: an output was emptied"
  [ ! -e "$work/fehlt" ] || fail "$args: a folder was created"
done <<CASES
--trace $work/fehlt/x|Die Trace-Datei „$work/fehlt/x“ kann nicht angelegt werden:Datei oder Ordner nicht gefunden
--vcd $work/fehlt/x|Die VCD-Datei „$work/fehlt/x“ kann nicht angelegt werden:Datei oder Ordner nicht gefunden
--trace $work/keep.txt --vcd $work/fehlt/x.vcd|Die VCD-Datei „$work/fehlt/x.vcd“ kann nicht angelegt werden:Datei oder Ordner nicht gefunden
--vcd $work/keep.vcd --trace $work/keep.txt/x|Die Trace-Datei „$work/keep.txt/x“ kann nicht angelegt werden:Ein Teil des Pfades ist kein Ordner
--trace $work/keep.txt --snapshot $work/fehlt/p.png|Das Displaybild „$work/fehlt/p.png“ kann nicht gespeichert werden:Datei oder Ordner nicht gefunden
--snapshot $work|Das Displaybild „$work“ kann nicht gespeichert werden:Der Pfad ist ein Ordner
--trace $work/fehlt/x --vcd $work/loop|Die Trace-Datei „$work/fehlt/x“ kann nicht angelegt werden:Datei oder Ordner nicht gefunden~Die VCD-Datei „$work/loop“ kann nicht angelegt werden:Zu viele Ebenen symbolischer Links (ein Link zeigt im Kreis)
--trace $long|Die Trace-Datei „$long“ kann nicht angelegt werden:Der Dateiname ist zu lang
--analyser demo:logic_channels=16 --save-capture $work/fehlt/c.vcd|Die VCD-Datei der Aufnahme „$work/fehlt/c.vcd“ kann nicht gespeichert werden:Datei oder Ordner nicht gefunden
CASES

# Trace and VCD onto a full disk: each reported once while the program runs; status 1 after either signal.
for sig in TERM INT; do
  start --trace /dev/full --vcd /dev/full
  stop_when $sig errors_shown 2
  [ "$rc" -eq 1 ] || { cat "$work/err.txt"; fail "SIG$sig, full disk: exit code $rc"; }
  expect_message "Die Trace-Datei „/dev/full“ kann nicht geschrieben werden" "Auf dem Datenträger ist kein Platz mehr frei"
  expect_message "Die VCD-Datei „/dev/full“ kann nicht geschrieben werden" "Auf dem Datenträger ist kein Platz mehr frei"
done

# A trace alone that fails while the program runs: status 1 as well.
start --trace /dev/full
stop_when TERM errors_shown 1
[ "$rc" -eq 1 ] || { cat "$work/err.txt"; fail "trace alone on a full disk: exit code $rc"; }
expect_message "Die Trace-Datei „/dev/full“ kann nicht geschrieben werden" "Auf dem Datenträger ist kein Platz mehr frei"

# A snapshot that cannot be saved at the end: named with its reason, status 1; the trace is complete all
# the same.
for sig in TERM INT; do
  for target in "/dev/full|Auf dem Datenträger ist kein Platz mehr frei"; do
    path="${target%%|*}"; reason="${target#*|}"
    rm -f "$work/t.txt"
    start --trace "$work/t.txt" --snapshot "$path"
    stop_when $sig startup_traced
    [ "$rc" -eq 1 ] || { cat "$work/err.txt"; fail "SIG$sig, snapshot $path: exit code $rc"; }
    expect_message "Das Displaybild „$path“ kann nicht gespeichert werden" "$reason"
    [ $(($(wc -l < "$work/t.txt") % 6)) -eq 0 ] || fail "SIG$sig, snapshot $path: trace incomplete"
  done
done

# One file under two names: refused with status 2; the recording stays as it was, nothing is created.
printf '0378 58\n037A 04\n037A 04\n037A 05\n037A 04\n037A 00\n' > "$work/rec.txt"
cp "$work/rec.txt" "$work/rec.orig"
ln -s rec.txt "$work/link.txt"
ln "$work/rec.txt" "$work/hard.txt"
# Links whose targets are still to be created.
ln -s target.txt "$work/dangling"
ln -s target.png "$work/dangling2"
cd "$work"
while IFS='|' read -r args message; do
  rm -f "$work/displaytest.INI"
  # shellcheck disable=SC2086
  rc=0; timeout 30 "$work/displaytest" $args >"$work/out.txt" 2>"$work/err.txt" || rc=$?
  [ "$rc" -eq 2 ] || fail "$args: exit code $rc: $(cat "$work/err.txt")"
  grep -qF -- "displaytest: $message" "$work/err.txt" || fail "$args: $(cat "$work/err.txt")"
  grep -qF -- "Hilfe: displaytest --help" "$work/err.txt" || fail "$args: no hint: $(cat "$work/err.txt")"
  cmp -s "$work/rec.txt" "$work/rec.orig" || fail "$args: the recording was changed"
  [ ! -e "$work/neu.txt" ] && [ ! -e "$work/target.txt" ] && [ ! -e "$work/target.png" ] \
    && [ ! -e "$work/displaytest.INI" ] || fail "$args: files written"
done <<CASES
--replay rec.txt --trace rec.txt|--trace und --replay nennen dieselbe Datei (rec.txt): die Aufzeichnung würde überschrieben.
--replay rec.txt --vcd ./rec.txt|--vcd und --replay nennen dieselbe Datei (./rec.txt)
--replay link.txt --snapshot rec.txt|--snapshot und --replay nennen dieselbe Datei (rec.txt)
--replay rec.txt --trace neu.txt --snapshot hard.txt|--snapshot und --replay nennen dieselbe Datei (hard.txt)
--trace neu.txt --vcd ./neu.txt|--trace und --vcd nennen dieselbe Datei (./neu.txt).
--vcd neu.txt --snapshot ../${work##*/}/neu.txt|--vcd und --snapshot nennen dieselbe Datei
--trace dangling --vcd target.txt|--trace und --vcd nennen dieselbe Datei (target.txt).
--trace dangling2 --snapshot target.png|--trace und --snapshot nennen dieselbe Datei (target.png).
--trace displaytest.INI|--trace nennt die Einstellungsdatei (displaytest.INI): die Einstellungen würden überschrieben.
--vcd ./dangling3 --snapshot $work/displaytest.INI|--snapshot nennt die Einstellungsdatei ($work/displaytest.INI)
CASES
echo "ok: outputs"

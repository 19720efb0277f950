#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --ftdi without the adapter: the whole message on standard error, and the program runs on as without port
# access, its start-up written as always. A fault in the settings file's FTDI section names the file; GPIO
# and FTDI together give one message that says what is used and how to choose. Lines with "!" must not appear.
. "$(dirname "$0")/workdir.sh"

# Runs the program until its start-up is in the trace, then closes it; fails unless it ends normally.
run() {
  rm -f "$work/trace.txt"
  "$work/displaytest" --trace "$work/trace.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" &
  local pid=$!
  for _ in $(seq 1 100); do
    [ -f "$work/trace.txt" ] && [ "$(wc -l < "$work/trace.txt")" -ge 115000 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  local rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/err.txt"; fail "$*: exit code $rc"; }
  [ "$(wc -l < "$work/trace.txt")" -ge 115000 ] || fail "$*: the start-up was not written"
}

cases=(
  # arguments | settings file | lines standard error must hold
  "--ftdi s:0x0403:0x6014:KEINS||displaytest: FT232H s:0x0403:0x6014:KEINS nicht gefunden: kein USB-Gerät 0403:6014 mit der Seriennummer „KEINS“; lsusb zeigt"
  "|[FTDI]\nDEVICE=d:250/250\n|displaytest: FT232H d:250/250 nicht gefunden: kein USB-Gerät an Bus 250, Gerät 250;~die FTDI-Angabe steht in $work/displaytest.INI (Abschnitt FTDI, DEVICE)"
  "--ftdi i:0x0403:0x6014|[FTDI]\nPINS=C0,C0\n|displaytest: ACBUS-Leitung C0 ist doppelt vergeben (/WR und A0)~die FTDI-Angabe steht in $work/displaytest.INI (Abschnitt FTDI, PINS)"
  "|[GPIO]\nCHIP=gpiochip0\n[FTDI]\nDEVICE=i:0x0403:0x6014\n|nennt GPIO und FTDI (Abschnitte GPIO und FTDI); keines wird benutzt: --gpio oder --ftdi wählt eines, oder ein leeres CHIP= bzw. DEVICE= in $work/displaytest.INI schaltet das andere ab"
  # One decision, one message: --raw-io is not said to lose against the FT232H that is not used either.
  "--raw-io|[GPIO]\nCHIP=gpiochip0\n[FTDI]\nDEVICE=i:0x0403:0x6014\n|keines wird benutzt, auch nicht der Parallelport (--raw-io): --gpio~!bleibt ohne Wirkung"
  # LINES without CHIP names no chip: said, and the FT232H is used.
  "|[GPIO]\nLINES=0,1,2,3,4,5,6,7,8,9\n[FTDI]\nDEVICE=d:250/250\n|displaytest: GPIO-Einstellung ohne CHIP: LINES=0,1,2,3,4,5,6,7,8,9 in $work/displaytest.INI (Abschnitt GPIO) nennt keinen Chip; benutzt wird das FT232H (Abschnitt FTDI)~FT232H d:250/250 nicht gefunden~!GPIO und FTDI"
  # --gpio wins over the file's FTDI device, as --ftdi over its GPIO chip.
  "--gpio gpiochip-none|[FTDI]\nDEVICE=d:250/250\n|displaytest: GPIO-Chip gpiochip-none nicht gefunden~!FT232H"
  "--raw-io|[FTDI]\nDEVICE=d:250/250\n|displaytest: --raw-io bleibt ohne Wirkung: die Einstellungsdatei wählt das FT232H statt des Parallelports"
  "--raw-io|[GPIO]\nCHIP=gpiochip0\n|displaytest: --raw-io bleibt ohne Wirkung: die Einstellungsdatei wählt GPIO-Leitungen statt des Parallelports"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args settings expected <<<"$c"
  rm -f "$work/displaytest.INI"
  [ -z "$settings" ] || printf "$settings" > "$work/displaytest.INI"
  # shellcheck disable=SC2086
  run $args
  IFS='~' read -ra lines <<<"$expected"
  for line in "${lines[@]}"; do
    if [ "${line:0:1}" = "!" ]; then
      ! grep -qF -- "${line:1}" "$work/err.txt" || fail "${args:-settings}: \"${line:1}\" in: $(cat "$work/err.txt")"
    else
      grep -qF -- "$line" "$work/err.txt" || fail "${args:-settings}: no \"$line\" in: $(cat "$work/err.txt")"
    fi
  done
done
echo "ok"

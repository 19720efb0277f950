#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An installed program: the administrator's file beside it is read key by key behind the user's own
# file, on every start, also after the first close has created the user's file.
. "$(dirname "$0")/workdir.sh"

mkdir "$work/bin" "$work/home"
cp "$work/displaytest" "$work/bin/displaytest"
admin="$work/bin/displaytest.INI"
user="$work/home/.config/displaytest/displaytest.INI"
printf '[COMMON]\nLPTADDRESS=632\n[GPIO]\nCHIP=gpiochip-none\n' > "$admin"
chmod 0555 "$work/bin"
export HOME="$work/home"
unset XDG_CONFIG_HOME

# Runs the program until its start-up is written, then closes it with SIGTERM.
run() { # program [options]
  rm -f "$work/trace.txt"
  "$@" --trace "$work/trace.txt" >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
  for _ in $(seq 1 100); do
    [ -f "$work/trace.txt" ] && [ "$(wc -l < "$work/trace.txt")" -ge 115000 ] && break
    sleep 0.1
  done
  kill -s TERM "$pid"
  rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/err.txt"; fail "exit code $rc"; }
}

for start in first second; do
  run "$work/bin/displaytest"
  grep -qF "displaytest: GPIO-Chip gpiochip-none nicht gefunden" "$work/err.txt" \
    || fail "$start start: the administrator's GPIO choice is not used: $(cat "$work/err.txt")"
  grep -qF "displaytest: die GPIO-Angabe steht in $admin (Abschnitt GPIO)" "$work/err.txt" \
    || fail "$start start: the file is not named: $(cat "$work/err.txt")"
  head -n 1 "$work/trace.txt" | grep -q '^0278 ' || fail "$start start: not on the administrator's port \$278"
  [ "$(cat "$user")" = $'[COMMON]\nLPTADDRESS=632\nLPTBIDIR=0' ] || fail "$start start: user's file: $(cat "$user")"
done

# The user's own keys win, one by one; an empty CHIP turns GPIO off.
printf '[COMMON]\nLPTADDRESS=956\n[GPIO]\nCHIP=\n' > "$user"
run "$work/bin/displaytest"
grep -q 'GPIO' "$work/err.txt" && fail "CHIP= in the user's file: $(cat "$work/err.txt")"
head -n 1 "$work/trace.txt" | grep -q '^03BC ' || fail "the user's port \$3BC is not used"

# LINES without any CHIP is told, not passed over.
printf '[GPIO]\nLINES=0,1,2,3,4,5,6,7,8,9\n' > "$work/displaytest.INI"
run "$work/displaytest"
grep -qxF "displaytest: GPIO-Einstellung ohne CHIP: LINES=0,1,2,3,4,5,6,7,8,9 in $work/displaytest.INI (Abschnitt GPIO) nennt keinen Chip" \
  "$work/err.txt" || fail "LINES without CHIP: $(cat "$work/err.txt")"
# The administrator's FTDI section holds in the same way, also after the first close.
rm -f "$user"
printf '[FTDI]\nDEVICE=d:250/250\n' > "$admin"
for start in first second; do
  run "$work/bin/displaytest"
  grep -qF "displaytest: FT232H d:250/250 nicht gefunden" "$work/err.txt" \
    || fail "$start start: the administrator's FTDI device is not used: $(cat "$work/err.txt")"
  grep -qF "displaytest: die FTDI-Angabe steht in $admin (Abschnitt FTDI, DEVICE)" "$work/err.txt" \
    || fail "$start start: the file is not named: $(cat "$work/err.txt")"
done

# A malformed FTDI key is named with the file it is in, whichever file has the device.
while IFS='|' read -r adminFile userFile args expected; do
  printf "$adminFile" > "$admin"
  printf "$userFile" > "$user"
  # shellcheck disable=SC2086
  run "$work/bin/displaytest" $args
  want="${expected/#admin/$admin}"; want="${want/#user/$user}"
  grep -qF "displaytest: die FTDI-Angabe steht in $want" "$work/err.txt" \
    || fail "$adminFile / $userFile $args: $(cat "$work/err.txt")"
done <<CASES
[FTDI]\nDEVICE=d:250/250\n|[FTDI]\nPINS=C0,C0\n||user (Abschnitt FTDI, PINS)
[FTDI]\nWRLOW=0\n|[FTDI]\nDEVICE=d:250/250\n||admin (Abschnitt FTDI, WRLOW)
[FTDI]\nPINS=C0,C0\n|[FTDI]\nWRLOW=3\n|--ftdi d:250/250|admin (Abschnitt FTDI, PINS)
[FTDI]\nDEVICE=d:250/250\n|[FTDI]\nUSBID=12345\n||user (Abschnitt FTDI, USBID)
CASES
chmod 0755 "$work/bin"
echo "ok: settings read key by key"

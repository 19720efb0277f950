#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the running program under Xvfb, as a user would see it: tools/screenshot.sh OUTDIR [options]
set -euo pipefail
out="${1:-docs}"; shift || true
bin="${DT_BIN:-build/src/app/displaytest}"
mkdir -p "$out"
export DISPLAY=:77
Xvfb "$DISPLAY" -screen 0 1600x900x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
QT_QPA_PLATFORM=xcb "$bin" "$@" &
app=$!
sleep "${DT_SHOT_DELAY:-4}"
import -window root "$out/screen.png"
for title in "Seiko/Tecdis G242CX5R1AC Display-Testprogramm" "Display-Simulation"; do
  id=$(xwininfo -root -tree | grep -F "\"$title\"" | head -1 | awk '{print $1}')
  [ -n "$id" ] && import -window "$id" -frame "$out/$(echo "$title" | tr -c 'A-Za-z0-9\n' '_' | cut -c1-40).png" || true
done
kill -TERM $app; wait $app || true

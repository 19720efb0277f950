#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes every picture in docs/ anew from the program: tools/screenshot.sh [BUILDDIR [OUTDIR [SHOT …]]]
# Builds the picture tools, starts Xvfb and openbox (the frames a user sees) and runs them: dt_screenshots for
# the windows (one of them on a 1024 x 768 screen), dt_analyserscreenshot for the analyser dialog,
# dt_consolescreenshot for the command console.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out="$(realpath -m "${2:-docs}")"
mkdir -p "$out"
shift $(( $# < 2 ? $# : 2 ))
cmake --build "$build" -j 4 --target dt_screenshots dt_analyserscreenshot dt_consolescreenshot >/dev/null
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# on SCREEN COMMAND…: runs the command on a fresh X server of that size with a window manager.
on() {
  local size="$1"; shift
  local n=77
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 & local xvfb=$!
  pids+=("$xvfb")
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  DISPLAY=":$n" openbox >/dev/null 2>&1 & local wm=$!
  pids+=("$wm")
  sleep 1
  local rc=0
  DISPLAY=":$n" QT_QPA_PLATFORM=xcb "$@" || rc=$?
  kill "$wm" "$xvfb" 2>/dev/null || true
  wait "$wm" "$xvfb" 2>/dev/null || true
  return "$rc"
}

# SHOT names one picture of dt_screenshots (main, text, check, replay, capture, small), "analyser" or "console".
want() { [ $# -eq 0 ] || [[ " $* " == *" $shot "* ]]; }
shots=("$@")
others=()
for s in "${shots[@]}"; do [ "$s" = small ] || [ "$s" = analyser ] || [ "$s" = console ] || others+=("$s"); done
if [ ${#shots[@]} -eq 0 ] || [ ${#others[@]} -gt 0 ]; then
  on 1600x900 "$build/src/ui/dt_screenshots" "$out" "${others[@]}"
fi
shot=small; if want "${shots[@]}"; then
  on 1024x768 "$build/src/ui/dt_screenshots" "$out" small
fi
shot=analyser; if want "${shots[@]}"; then
  tmp="$(mktemp -d)"
  on 1600x900 "$build/src/ui/dt_analyserscreenshot" "$tmp" >/dev/null
  mv "$tmp/screenshot-analyser-dialog.png" "$out/"
  rm -rf "$tmp"
  echo "screenshot-analyser-dialog.png"
fi
shot=console; if want "${shots[@]}"; then
  on 1600x900 "$build/src/ui/dt_consolescreenshot" "$out"
  echo "screenshot-console.png"
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Without a display the program says in German what is missing and ends with 1, before any output is made.
set -euo pipefail
bin="$1"
fail() { echo "FAIL: $*"; exit 1; }
dir="$(mktemp -d)"; trap 'rm -rf "$dir"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

rc=0; out="$("$bin" --trace "$dir/t.txt" 2>&1)" || rc=$?
[ "$rc" -eq 1 ] || fail "no display: exit code $rc: $out"
grep -q 'Keine grafische Anzeige' <<<"$out" || fail "no display: $out"
grep -q 'QT_QPA_PLATFORM=offscreen' <<<"$out" || fail "no display: $out"
grep -qiE 'abort|could not|qt\.qpa' <<<"$out" && fail "no display, Qt's text: $out"
[ ! -e "$dir/t.txt" ] || fail "no display: the trace was created"

# A display that is named but not there (no server on :97): the same, with Qt's reason in brackets, and the
# outputs as they were.
echo "alter Inhalt" >"$dir/alt.txt"
rc=0; out="$(DISPLAY=:97 "$bin" --trace "$dir/alt.txt" --vcd "$dir/neu.vcd" 2>&1)" || rc=$?
[ "$rc" -eq 1 ] || fail "DISPLAY=:97: exit code $rc: $out"
grep -q 'Das Fenstersystem lässt sich nicht starten (could not connect to display :97)' <<<"$out" ||
  fail "DISPLAY=:97: $out"
grep -qiE 'abort|platform plugin' <<<"$out" && fail "DISPLAY=:97, Qt's text: $out"
[ "$(cat "$dir/alt.txt")" = "alter Inhalt" ] || fail "DISPLAY=:97: the trace lost its content"
[ ! -e "$dir/neu.vcd" ] || fail "DISPLAY=:97: the VCD was created"

# The module check needs none.
rc=0; out="$("$bin" --check 2>&1)" || rc=$?
# 3: only the virtual module was there to check (no port access here), 0 with a healthy real module.
[ "$rc" -eq 0 ] || [ "$rc" -eq 3 ] || fail "--check without a display: exit code $rc: $out"
echo "ok"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --help, --version and a wrong option answer from a shell without a display, in German.
set -euo pipefail
bin="$1"
fail() { echo "FAIL: $*"; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb   # would fail at once if the window system were opened

out="$("$bin" --help 2>&1)" || fail "--help: exit code $?"
grep -q '^Aufruf: displaytest' <<<"$out" || fail "--help: $out"
grep -q -- '--trace <Datei>' <<<"$out" || fail "--help lists no --trace: $out"
grep -qiE 'usage|displays help|could not connect' <<<"$out" && fail "--help: $out"

out="$("$bin" --version 2>&1)" || fail "--version: exit code $?"
grep -Eqx 'displaytest [0-9]+(\.[0-9]+)+' <<<"$out" || fail "--version: $out"

rc=0; out="$("$bin" --bogus 2>&1)" || rc=$?
[ "$rc" -eq 2 ] || fail "--bogus: exit code $rc"
grep -q 'Unbekannte Option: --bogus' <<<"$out" || fail "--bogus: $out"
echo "ok"

# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the program's tests: a private folder with a copy of the program (its settings file lives
# beside the executable), a private runtime folder, offscreen windows.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run"; mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
cp "$bin" "$work/displaytest"
fail() { echo "FAIL: $*"; exit 1; }

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./build.sh run   sets up, builds and starts the program (extra arguments go to the program)
# ./build.sh test  sets up, builds and runs every test
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
jobs="$(nproc)"

configure_build() { # dir, extra cmake args...
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  run)
    shift
    DT_WITH_VM=0 tools/setup.sh
    configure_build build -DDT_BUILD_TESTS=OFF -DDT_BUILD_BENCH=OFF
    exec build/src/app/displaytest "$@"
    ;;
  test)
    tools/setup.sh
    export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
    if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
      XDG_RUNTIME_DIR="$(mktemp -d)"; export XDG_RUNTIME_DIR; chmod 700 "$XDG_RUNTIME_DIR"
    fi
    tools/test-all.sh "$jobs"
    ;;
  *)
    echo "usage: $0 run [program options] | test" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the decoder's tests as sigrok-test's pdtest runs them, from the same test.conf: each test's input
# session decoded to its end, every annotation (or those of one class) with its sample range, compared
# with the expected output. Understands the lines our test.conf uses (test, protocol-decoder with channel
# and option, input, output … annotation [class C] match FILE). With --write the outputs are written.
# Usage: pdtest.sh FEED_TOOL DECODERS_DIR DUMPS_DIR TEST_DIR [--write]
set -euo pipefail
feed="$1"
export SIGROKDECODE_DIR="$2"
dumps="$3"
tests="$4"
write="${5:-}"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "$feed" ] || { echo "libsigrokdecode's headers are not installed: the decoder's sigrok-test cases are skipped"; exit 77; }
# Ended with srd_exit, Python's interpreter inside libsigrokdecode keeps blocks the leak checker counts as
# lost; they are not ours (memory errors are still caught).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

name="" decoder="" channels="" input="" count=0
run() { # the current test's output for one output line
  local pd="$1" class="$2" match="$3"
  [ "$pd" = "$decoder" ] || fail "$name: output of $pd, decoder $decoder"
  [ -n "$input" ] || fail "$name: no input"
  "$feed" "$decoder" "${channels#:}" "$class" 0 "$dumps/$input" end >"$work/out" 2>"$work/err" \
    || fail "$name: $(cat "$work/err")"
  [ -s "$work/out" ] || fail "$name: no annotations"
  if [ "$write" = --write ]; then
    cp "$work/out" "$tests/$match"
  else
    diff -u "$tests/$match" "$work/out" >"$work/diff" || { head -n 40 "$work/diff"; fail "$name: $match"; }
  fi
  count=$((count + 1))
}
while read -r -a f; do
  [ ${#f[@]} -gt 0 ] && [ "${f[0]:0:1}" != "#" ] || continue
  case "${f[0]}" in
    test) name="${f[1]}" decoder="" channels="" input="" ;;
    protocol-decoder)
      decoder="${f[1]}"
      for ((i = 2; i + 1 < ${#f[@]}; i += 2)); do
        case "${f[i]}" in
          channel) channels+=":${f[i+1]}" ;;
          *) fail "$name: ${f[i]} is not used by these tests" ;;
        esac
      done ;;
    input) input="${f[1]}" ;;
    output)
      [ "${f[2]}" = annotation ] || fail "$name: output type ${f[2]}"
      if [ "${f[3]}" = class ]; then run "${f[1]}" "${f[4]}" "${f[6]}"; else run "${f[1]}" - "${f[4]}"; fi ;;
    *) fail "test.conf: ${f[0]}" ;;
  esac
done <"$tests/test.conf"
[ "$count" -gt 0 ] || fail "no tests in $tests/test.conf"
echo "ok: $count outputs"

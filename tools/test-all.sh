#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every test: the normal build, the sanitizer build, the fuzz targets for a bounded time, the VM test.
set -euo pipefail
jobs="${1:-$(nproc)}"

step() { echo; echo "=== $* ==="; }

step "build and test"
cmake -S . -B build -G Ninja -DDT_BUILD_TESTS=ON -DDT_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

step "benchmarks (short run)"
for b in build/bench/bench_*; do
  [ -x "$b" ] && "$b" --benchmark_min_time=0.05 2>&1 | grep -vE '^\*\*\*|^$' || true
done

step "AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDT_SANITIZE=ON -DDT_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 -E '^vm_'

if [ -f fuzz/CMakeLists.txt ] && command -v clang++ >/dev/null; then
  step "fuzz targets (bounded)"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDT_BUILD_FUZZ=ON -DDT_BUILD_UI=OFF -DDT_BUILD_TESTS=OFF -DDT_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  for f in build-fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name="$(basename "$f")"
    corpus="build-fuzz/corpus-$name"; mkdir -p "$corpus"
    seeds="fuzz/seeds/${name#fuzz_}"; [ -d "$seeds" ] || seeds=""
    echo "-- $name"
    "$f" -max_total_time="${DT_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 -print_final_stats=0 \
      "$corpus" $seeds 2>&1 | tail -n 3
  done
fi
echo
echo "all test stages passed"

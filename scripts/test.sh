#!/usr/bin/env bash
# Builds everything and runs every test through CTest.
#   scripts/test.sh                 plain build in build/
#   scripts/test.sh --sanitize      AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags+=(-DTEXLOAD_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug -DTEXLOAD_BUILD_BENCH=OFF)
fi
# CI builds at full optimisation with warnings as errors: -O3 finds warnings -O2 does not.
if [ -n "${CI:-}" ]; then
  flags+=(-DTEXLOAD_WERROR=ON)
  [ "$build" = build ] && flags+=(-DCMAKE_BUILD_TYPE=Release)
fi

jobs=$(nproc)
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"

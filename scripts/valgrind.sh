#!/usr/bin/env bash
# Runs the plain build's tests that decode PNG and JPEG under valgrind's memcheck: libpng, zlib
# and libjpeg are the system's own builds, without sanitizers, so only valgrind sees a bad read
# or write inside them, or a leak of what they allocate. Any memcheck error or definite or
# indirect leak fails the script; the logs stay in build/valgrind/.
#   scripts/valgrind.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --fuzz

build=build
flags=()
[ -n "${CI:-}" ] && flags+=(-DTEXLOAD_WERROR=ON)
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target test_decode test_reliability

logs="$build/valgrind"
rm -rf "$logs"
mkdir -p "$logs"
runs=(
  "test_decode PngSuite.*:DecodePng.*:DecodeImageFile.*:DecodeJpeg.*"
  "test_reliability */PNG_*:*/JPEG_*:MemoryBound.*"
)
failed=0
for run in "${runs[@]}"; do
  read -r program filter <<<"$run"
  echo "valgrind: $program $filter"
  if ! valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
      --errors-for-leak-kinds=definite,indirect --log-file="$logs/$program.%p.log" \
      "$build/bin/$program" --gtest_filter="$filter" --gtest_brief=1; then
    failed=1
  fi
done
for log in "$logs"/*.log; do
  if [ -s "$log" ]; then
    echo "=== $log" >&2
    cat "$log" >&2
    failed=1
  fi
done
exit "$failed"

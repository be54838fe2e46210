#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (AddressSanitizer, UndefinedBehaviorSanitizer, and
# the unsigned-overflow check in the decoders) in build-fuzz/, replays the saved findings of
# fuzz/regressions/, then runs every target for the given number of seconds (default 30), as
# many at a time as there are processors. Each target starts from the seed corpus (the tests'
# writers and the PNG suite) plus whatever build-fuzz/corpus/<target>/ kept from earlier runs.
# Prints executions and coverage per target; exits non-zero if any target found anything,
# leaving the input in build-fuzz/artifacts/<target>/ and the log in build-fuzz/logs/.
#   scripts/fuzz.sh [seconds]       (TEXLOAD_FUZZ_BUILD names another build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --fuzz

seconds=${1:-30}
build=${TEXLOAD_FUZZ_BUILD:-build-fuzz}
targets=(decode_bmp decode_dib decode_png decode_jpeg decode_tga decode_ppm decode_dds decode_image_file load_texture load_cube_volume)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DTEXLOAD_BUILD_FUZZ=ON -DTEXLOAD_BUILD_TESTS=OFF \
  -DTEXLOAD_BUILD_BENCH=OFF -DTEXLOAD_BUILD_DEMO=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"

rm -rf "$build/seeds" "$build/logs"
mkdir -p "$build/logs"
pngsuite=${TEXLOAD_PNGSUITE:-../shared/testdata/pngsuite}
if [ -d "$pngsuite" ]; then
  "$build/bin/fuzz_seeds" "$build/seeds" "$pngsuite" >/dev/null
else
  "$build/bin/fuzz_seeds" "$build/seeds" >/dev/null
fi

# Every saved finding first: they must all pass before any new search.
for t in "${targets[@]}"; do
  files=(fuzz/regressions/"$t"/*)
  [ -e "${files[0]}" ] || continue
  if ! "$build/bin/fuzz_$t" "${files[@]}" >"$build/logs/$t.regressions.log" 2>&1; then
    echo "fuzz: a saved finding of $t fails again:" >&2
    tail -40 "$build/logs/$t.regressions.log" >&2
    exit 1
  fi
done

run() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  local rc=0
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 \
    -dict=fuzz/texload.dict -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    "$build/corpus/$t" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$build/logs/$t.status"
}

# As many targets at a time as there are processors.
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run "$t" &
  running=$((running + 1))
done
wait

failed=0
printf '%-18s %-6s %12s %6s %7s\n' target result executions cov ft
for t in "${targets[@]}"; do
  rc=$(cat "$build/logs/$t.status")
  result=ok
  if [ "$rc" != 0 ]; then result=FOUND; failed=1; fi
  line=$(grep -E '^#[0-9]+' "$build/logs/$t.log" | tail -1 || true)
  execs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$build/logs/$t.log" | grep -oE '[0-9]+$' || echo "?")
  cov=$(echo "$line" | grep -oE 'cov: [0-9]+' | grep -oE '[0-9]+' || echo "?")
  ft=$(echo "$line" | grep -oE 'ft: [0-9]+' | grep -oE '[0-9]+' || echo "?")
  printf '%-18s %-6s %12s %6s %7s\n' "$t" "$result" "$execs" "$cov" "$ft"
done
if [ "$failed" -ne 0 ]; then
  for t in "${targets[@]}"; do
    [ "$(cat "$build/logs/$t.status")" = 0 ] && continue
    echo "=== $t: $build/logs/$t.log" >&2
    grep -E 'ERROR|SUMMARY|broken promise|Test unit written' "$build/logs/$t.log" | head -10 >&2
  done
  exit 1
fi

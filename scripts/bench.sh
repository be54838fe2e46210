#!/usr/bin/env bash
# Builds the benchmark programs (when anything changed) and runs them.
#   scripts/bench.sh            the README's performance table: peers_bench (3 repetitions) and
#                               peak_memory, one after the other on one core, then the rows
#   scripts/bench.sh --smoke    every program in build/bin/*_bench and peak_memory once, with a
#                               minimal time and the smaller images of TEXLOAD_BENCH_SMOKE, so
#                               that none rots; fails when any program fails or reports an error
# Every benchmark checks its output against its yardstick before it times; a failed check is
# reported as an error and ends the program with a non-zero status. The peers (stb, libsquish)
# come from scripts/setup.sh --bench; without them their comparisons and checks drop out, so
# both modes refuse to run. TEXLOAD_BENCH_CPU chooses the core of the table run (default: the
# last one this shell may use).
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
for arg in "$@"; do
  case "$arg" in
    --smoke) smoke=1 ;;
    *) echo "bench.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

build=build
cmake -S . -B "$build" >/dev/null  # again each time: it finds peers installed since the last run
for peer in STB_LIBRARY SQUISH_LIBRARY; do
  if grep -q "^$peer:FILEPATH=.*NOTFOUND" "$build/CMakeCache.txt"; then
    echo "bench.sh: ${peer%_LIBRARY} is not installed; run scripts/setup.sh --bench first" >&2
    exit 1
  fi
done
cmake --build "$build" -j "${TEXLOAD_BENCH_JOBS:-$(nproc)}" >/dev/null
# libsquish's CompressImage spreads over every core through OpenMP; the comparison is of one thread.
export OMP_NUM_THREADS=1

if [ "$smoke" -eq 0 ]; then
  cpu=${TEXLOAD_BENCH_CPU:-$(taskset -pc $$ | awk -F'[-, ]' '{ print $NF }')}
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  echo "bench.sh: peers_bench and peak_memory on processor $cpu" >&2
  taskset -c "$cpu" "$build/bin/peers_bench" --benchmark_repetitions=3 >"$log"
  memory=$(taskset -c "$cpu" "$build/bin/peak_memory")
  echo "$memory" >&2
  # The peers' rows and their other figures, then peak memory in the same form.
  sed -n '/^| work |/,$p' "$log"
  echo "$memory" | awk '
    /^decoded image/ { image = $(NF - 1) }
    /^texture,/ { texture = $(NF - 1) }
    /^process loading the file/ { peak = $(NF - 1) }
    /^ratio/ { ratio = $7 }  # ratio peak / (image + texture) N (goal ...)
    END { printf "| peak memory, 4096 x 4096 PNG, full mips | %s MiB | decoded image + texture, %.1f MiB | %s | <= 1.15 |\n",
                 peak, image + texture, ratio }'
  exit 0
fi

# Smoke run. dxt_quality_bench leaves out libsquish's cluster fit, about 14 s an image on one
# core: a peer's quality figure that none of ours is checked against.
export TEXLOAD_BENCH_SMOKE=1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=()
start=$SECONDS
for program in "$build"/bin/*_bench "$build/bin/peak_memory"; do
  name=$(basename "$program")
  args=()
  case "$name" in
    peak_memory) ;;
    dxt_quality_bench) args=(--benchmark_min_time=0.01 --benchmark_filter=-SquishCluster) ;;
    *) args=(--benchmark_min_time=0.01) ;;
  esac
  [ "$name" != peak_memory ] && args+=(--benchmark_out="$out/$name.json" --benchmark_out_format=json)
  # The demo's loop is timed in a real window: without a display, under a virtual one.
  runner=()
  if [ "$name" = render_bench ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 640x480x24")
  fi
  begin=$SECONDS
  status=0
  "${runner[@]}" "$program" "${args[@]}" >"$out/$name.log" 2>&1 || status=$?
  # A benchmark whose own code forgot the exit status still shows its error in the JSON.
  if [ "$status" -eq 0 ] && [ -f "$out/$name.json" ] && grep -q '"error_occurred": true' "$out/$name.json"; then
    status=1
  fi
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "bench.sh: $name FAILED (status $status) in $((SECONDS - begin)) s:" >&2
    grep -E "ERROR OCCURRED|failed|differs" "$out/$name.log" >&2 || tail -20 "$out/$name.log" >&2
  else
    echo "bench.sh: $name ok in $((SECONDS - begin)) s"
  fi
done
echo "bench.sh: smoke run of every benchmark in $((SECONDS - start)) s, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]

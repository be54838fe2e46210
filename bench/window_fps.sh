#!/bin/sh
# Frames per second of the demo's loop (render + present) in its real 400 x 300 window, under a
# fresh Xvfb server with a 24-bit screen, on one core. Extra arguments go to render_bench.
# Build first (scripts/test.sh, or cmake --build build).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bin="${BUILD_DIR:-$here/build}/bin/render_bench"
core="${CORE:-7}"
exec xvfb-run -a -s "-screen 0 1024x768x24" \
    taskset -c "$core" "$bin" --benchmark_filter='BM_WindowFrame|BM_RenderFrame' "$@"

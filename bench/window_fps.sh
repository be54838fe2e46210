#!/bin/sh
# Frames per second of the demo's loop (render + present) in its real 400 x 300 window, under a
# fresh Xvfb server with a 24-bit screen, beside the offscreen frame. The program runs on the
# cores CORE (default 7: one core, so one thread draws), the X server on XCORE (default 6).
# Extra arguments go to render_bench. Build first (scripts/test.sh, or cmake --build build).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bin="${BUILD_DIR:-$here/build}/bin/render_bench"
exec taskset -c "${XCORE:-6}" xvfb-run -a -s "-screen 0 1024x768x24" \
    taskset -c "${CORE:-7}" "$bin" --benchmark_filter='BM_WindowFrame|BM_RenderFrame' "$@"

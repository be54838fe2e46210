#!/usr/bin/env bash
# Builds the demo program and starts it in app/, where its text.png is. It opens a window, so
# it needs an X display; on a machine without one, run it under a virtual one:
#   xvfb-run scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: DISPLAY is not set, so the demo has no screen to open its window on." >&2
  echo "run.sh: start it from a desktop session, or under Xvfb: xvfb-run scripts/run.sh" >&2
  exit 1
fi

cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target glimmerpane
cd app
exec ../build/bin/glimmerpane

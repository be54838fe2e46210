#!/usr/bin/env bash
# Arithmetic-coded JPEG files whose frame header declares far more than their data holds, made
# with cjpeg from a 16 x 16 picture and a patched frame header, each converted by the tool under
# /usr/bin/time -v: prints the result, the wall-clock time and the peak resident memory. Each
# should fail at once, in a few megabytes. Needs a build in build/ (scripts/test.sh makes one).
#   scripts/jpeg_bombs.sh            (TEXLOAD_BUILD names another build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bombs

build=${TEXLOAD_BUILD:-build}
tool="$build/bin/texload"
[ -x "$tool" ] || { echo "jpeg_bombs: no $tool; build first (scripts/test.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 16 x 16 picture: a smooth ramp in each channel.
{
  printf 'P6\n16 16\n255\n'
  for y in $(seq 0 15); do
    for x in $(seq 0 15); do printf "\\$(printf %03o $((x * 16)))\\$(printf %03o $((y * 16)))\\$(printf %03o 128)"; done
  done
} >"$work/small.ppm"

# bomb NAME CJPEG-OPTIONS FRAME-MARKER WIDTH HEIGHT: cjpeg's file with the frame's size replaced.
bomb() {
  local name=$1 options=$2 marker=$3 width=$4 height=$5
  local file="$work/$name.jpg"
  # shellcheck disable=SC2086
  cjpeg $options "$work/small.ppm" >"$file"
  local offset
  offset=$(LC_ALL=C grep -obUaP "\\xFF\\x$marker" "$file" | head -1 | cut -d: -f1)
  [ -n "$offset" ] || { echo "jpeg_bombs: no frame marker FF $marker in $name" >&2; exit 1; }
  printf "\\$(printf %03o $((height >> 8)))\\$(printf %03o $((height & 255)))\\$(printf %03o $((width >> 8)))\\$(printf %03o $((width & 255)))" |
    dd of="$file" bs=1 seek=$((offset + 5)) conv=notrunc status=none
  echo "$file"
}

printf '%-44s %6s %-22s %9s %12s\n' file bytes result seconds "peak RSS"
run() {
  local label=$1 file=$2
  local log="$work/time.log" status=0
  /usr/bin/time -v "$tool" convert "$file" -o "$work/out.png" 2>"$log" >/dev/null || status=$?
  local reason seconds rss
  reason=$(grep -m1 -oE 'HRESULT 0x[0-9A-Fa-f]+' "$log" || echo "exit $status")
  seconds=$(grep -m1 'Elapsed (wall clock)' "$log" | awk '{print $NF}')
  rss=$(grep -m1 'Maximum resident set size' "$log" | awk '{print $NF}')
  printf '%-44s %6s %-22s %9s %9s KiB\n' "$label" "$(stat -c %s "$file")" "$reason" "$seconds" "$rss"
}

run "arithmetic 16384 x 16384" "$(bomb seq '-arithmetic' C9 16384 16384)"
run "arithmetic progressive 16384 x 16384" "$(bomb prog '-arithmetic -progressive' CA 16384 16384)"
run "arithmetic progressive 65500 x 65500" "$(bomb huge '-arithmetic -progressive' CA 65500 65500)"
# For comparison, a genuine arithmetic-coded file of that size class: 2048 x 2048 of noise.
{ printf 'P6\n2048 2048\n255\n'; head -c $((2048 * 2048 * 3)) /dev/urandom; } >"$work/noise.ppm"
cjpeg -arithmetic -progressive "$work/noise.ppm" >"$work/genuine.jpg"
run "genuine arithmetic progressive 2048 x 2048" "$work/genuine.jpg"

#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing. As root it runs
# apt-get itself; otherwise it prints the exact command and stops.
#   scripts/setup.sh            build, test and demo packages
#   scripts/setup.sh --bench    also the peer libraries the benchmarks compare against
#   scripts/setup.sh --fuzz     also clang and its runtime, and valgrind
#   scripts/setup.sh --bombs    also cjpeg/djpeg and GNU time (scripts/jpeg_bombs.sh)
set -euo pipefail

packages=(cmake g++ make pkg-config libpng-dev zlib1g-dev libjpeg62-turbo-dev googletest libgtest-dev
          libbenchmark-dev libsdl2-dev xvfb xdotool x11-apps python3-pil)
for arg in "$@"; do
  case "$arg" in
    --bench) packages+=(libstb-dev libsquish-dev) ;;
    --fuzz) packages+=(clang-14 libclang-rt-14-dev valgrind) ;;
    --bombs) packages+=(libjpeg-turbo-progs time) ;;
    *) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"

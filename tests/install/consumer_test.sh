#!/usr/bin/env bash
# Installs the built library into a fresh temporary prefix, builds tests/install/consumer against that
# install twice (CMake package, pkg-config) and once more with texload as a subproject of a
# parent project (add_subdirectory), runs the three programs on the sample image and compares
# their output with what the image holds.
#   consumer_test.sh BUILD_DIR SOURCE_DIR [SANITIZE]
# SANITIZE (for instance address,undefined) is passed on as -fsanitize= to both consumer
# builds, since a library built with sanitizers needs their runtime in every program it is
# linked into.
set -euo pipefail
build=$1
source=$2
sanitize=${3:-}
cmake=${CMAKE_COMMAND:-cmake}

work=$(mktemp -d "${TMPDIR:-/tmp}/texload-consumer-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
flags=""
[ -n "$sanitize" ] && flags="-fsanitize=$sanitize -fno-omit-frame-pointer"

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
for f in include/texload/texload.h include/texload/software_device.h include/texload/d3d8.h bin/texload \
         lib/cmake/texload/texloadConfig.cmake lib/pkgconfig/texload.pc lib/pkgconfig/texload-softdevice.pc; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# Nothing but the public include root under include/, and no internal header in it.
others=$(cd "$prefix/include" && ls -A | grep -vx texload || true)
[ -z "$others" ] || { echo "installed beside include/texload: $others" >&2; exit 1; }
if find "$prefix/include/texload" -mindepth 1 -type d | grep -q .; then
  echo "folders installed under include/texload:" $(find "$prefix/include/texload" -mindepth 1 -type d) >&2
  exit 1
fi

# With CMake: find_package(texload) from the prefix only.
"$cmake" -S "$source/tests/install/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$work/configure.log" || { cat "$work/configure.log" >&2; exit 1; }
"$cmake" --build "$work/cmake-build" >"$work/build.log" || { cat "$work/build.log" >&2; exit 1; }

# With pkg-config: texload's .pc files from the prefix, libpng's and libjpeg's from the system.
mkdir -p "$work/pc-build"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
  make --no-print-directory -C "$source/tests/install/consumer" OUT="$work/pc-build" CXXFLAGS="-O2 $flags" LDFLAGS="$flags" \
  >"$work/make.log" || { cat "$work/make.log" >&2; exit 1; }

# As a subproject: texload's tests, benchmarks and demo are not part of the parent's build.
"$cmake" -S "$source/tests/install/consumer/subproject" -B "$work/sub-build" -DTEXLOAD_SOURCE="$source" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$work/sub-configure.log" 2>&1 || { cat "$work/sub-configure.log" >&2; exit 1; }
unwanted=$("$cmake" --build "$work/sub-build" --target help | grep -E '(test_|_bench|glimmerpane|peak_memory|print_levels)' || true)
[ -z "$unwanted" ] || { echo "the subproject build has developer targets:" $unwanted >&2; exit 1; }
"$cmake" --build "$work/sub-build" --target consumer -j 4 >"$work/sub-build.log" 2>&1 || {
  cat "$work/sub-build.log" >&2; exit 1; }

# sample.png is 8x4 RGBA with pixel (x, y) = red 32x, green 85y, blue 255-32x, alpha 255-8(x+y);
# the 1x1 level is the box average of the whole image.
expected=$(cat <<'END'
level 0: 8x4 format 21
level 1: 4x2 format 21
level 2: 2x1 format 21
level 3: 1x1 format 21
level 0 row 0: FF0000FF F72000DF EF4000BF E760009F DF80007F D7A0005F CFC0003F C7E0001F
level 3 row 0: D770808F
objects left: 0
END
)
status=0
for program in "$work/cmake-build/consumer" "$work/pc-build/consumer" "$work/sub-build/consumer"; do
  output=$("$program" "$source/tests/install/consumer/sample.png")
  if [ "$output" != "$expected" ]; then
    echo "$program printed:" >&2
    echo "$output" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "consumer built with CMake and pkg-config against $prefix and as a subproject: all load the sample"
exit $status

#!/usr/bin/env bash
# Checks that the library's layers call downwards only:
#   platform -> core -> pixel -> dxt -> decode -> texload
# A lower layer's object file may not reference a symbol that only a higher layer defines, and a
# lower layer's source may not include a higher layer's header (an inline function of a higher
# layer would be compiled into the lower object and so hide from the symbol check).
#
#   scripts/check_layers.sh [OBJECT_DIR]
#
# OBJECT_DIR is the library's CMake object directory, build/CMakeFiles/texload.dir by default.
# Prints one line per violation and exits 1 when there is any, 2 when the objects are missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
objects="${1:-$root/build/CMakeFiles/texload.dir}"
layers=(platform core pixel dxt decode texload)

if [ ! -d "$objects" ]; then
  echo "check_layers: $objects: no such directory (build the library first)" >&2
  exit 2
fi
command -v nm >/dev/null || { echo "check_layers: nm not found (binutils)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Per layer: the symbols its objects define (any kind, weak ones too) and, per object, the
# symbols it leaves undefined.
for i in "${!layers[@]}"; do
  layer=${layers[$i]}
  : >"$work/defined.$i"
  : >"$work/undefined.$i"
  found=0
  while IFS= read -r -d '' object; do
    found=1
    nm -g --defined-only "$object" | awk 'NF >= 3 { print $3 }' >>"$work/defined.$i"
    nm -g --undefined-only "$object" | awk -v o="${object#"$objects"/}" '{ print o, $NF }' >>"$work/undefined.$i"
  done < <(find "$objects/$layer" -name '*.o' -print0 2>/dev/null)
  if [ "$found" = 0 ]; then
    echo "check_layers: no object files under $objects/$layer" >&2
    exit 2
  fi
done

status=0
for i in "${!layers[@]}"; do
  # What this layer may use: its own symbols and those of every layer below.
  : >"$work/allowed"
  for ((k = 0; k <= i; k++)); do cat "$work/defined.$k" >>"$work/allowed"; done
  for ((j = i + 1; j < ${#layers[@]}; j++)); do
    violations=$(awk 'FILENAME == ARGV[1] { allowed[$1] = 1; next }
                      FILENAME == ARGV[2] { above[$1] = 1; next }
                      !($2 in allowed) && ($2 in above) { print $1, $2 }' \
                 "$work/allowed" "$work/defined.$j" "$work/undefined.$i" | sort -u)
    if [ -n "$violations" ]; then
      status=1
      while read -r object symbol; do
        echo "check_layers: $object references $(echo "$symbol" | c++filt), defined in ${layers[$j]}/"
      done <<<"$violations"
    fi
  done
done

# Includes: a source of a lower layer naming a header of a higher one.
for i in "${!layers[@]}"; do
  layer=${layers[$i]}
  [ -d "$root/$layer" ] || continue
  for ((j = i + 1; j < ${#layers[@]}; j++)); do
    if hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"${layers[$j]}/" "$root/$layer"); then
      status=1
      while IFS= read -r hit; do echo "check_layers: ${hit#"$root"/} includes a header of ${layers[$j]}/"; done <<<"$hits"
    fi
  done
done

if [ "$status" = 0 ]; then
  echo "check_layers: ${layers[*]}: every layer uses only itself and the layers below"
fi
exit "$status"

#!/usr/bin/env bash
# Where --max-size lands for limits from a quarter of the unlimited size to all of it: for each
# folder of grabs and mode, the unlimited size U, then for N = U, 0.75 U, 0.5 U and 0.25 U the
# bytes written, their share of N (the aim is 0.9 to 1), the attempts and the wall time.
#   bench/max-size-range.sh [--build DIR] [--modes "best quantize ..."] SCENE_DIR...
# With no folder: the shared terminal recording.
set -euo pipefail
cd "$(dirname "$0")/.."
modes="best"
# shellcheck source=scene-options.sh
source bench/scene-options.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for scene in "${scenes[@]}"; do
  mapfile -t grabs < <(ls "$scene"/*.png | sort)
  for mode in $modes; do
    "$build/tools/morvak-export" -q --mode "$mode" -o "$work/unlimited.gif" "${grabs[@]}"
    unlimited=$(stat -c %s "$work/unlimited.gif")
    echo "$scene, $mode: unlimited $unlimited bytes"
    for share in 1 0.75 0.5 0.25; do
      limit=$(awk -v u="$unlimited" -v s="$share" 'BEGIN { printf "%d", u * s }')
      start=$(date +%s.%N)
      # Its last line says what was given up (or why it failed).
      if summary=$("$build/tools/morvak-export" --mode "$mode" --max-size "$limit" -o "$work/limited.gif" "${grabs[@]}" 2>&1 | tr '\r' '\n' | tail -1; exit "${PIPESTATUS[0]}"); then
        bytes=$(stat -c %s "$work/limited.gif")
        printf "  %5s U = %9d: %9d bytes (%.3f of the limit) %6.2f s  %s\n" "$share" "$limit" "$bytes" \
          "$(awk -v b="$bytes" -v n="$limit" 'BEGIN { print b / n }')" "$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')" "$summary"
      else
        printf "  %5s U = %9d: failed: %s\n" "$share" "$limit" "$summary"
      fi
    done
  done
done

#!/usr/bin/env bash
# Bytes, time-aligned PSNR (what a browser shows at each grab, against the grab) and wall time of
# morvak-export in every color mode, side by side with ffmpeg's two passes (palettegen with
# stats_mode=diff, paletteuse with sierra2_4a) and gifsicle -O3 after it and after our best mode,
# when those are installed, on each folder of grabs (PNG, one each tenth of a second).
#   bench/compare-quality.sh [--build DIR] [--modes "best quantize ..."] [--runs N] SCENE_DIR...
# With no folder: the shared terminal recording. With --runs, each command runs N times and the
# least wall time counts: on a shared machine, the run the others disturbed least.
set -euo pipefail
cd "$(dirname "$0")/.."
modes="quantize 256 20 gray mono best"
# shellcheck source=scene-options.sh
source bench/scene-options.sh
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# timed OUT COMMAND...: runs COMMAND $runs times; OUT gets the least wall time and that run's peak.
timed() {
  local out=$1 run wall peak best="" best_peak=0; shift
  for run in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || return 1
    read -r wall peak < "$work/time"
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall
      best_peak=$peak
    fi
  done
  echo "$best $best_peak" > "$out"
}
# measure NAME GIF COMMAND...: runs COMMAND, then prints a line for GIF.
measure() {
  local name=$1 gif=$2; shift 2
  timed "$work/time.best" "$@" || { printf "  %-22s failed\n" "$name"; return; }
  read -r wall peak < "$work/time.best"
  report "$name" "$gif" "$wall" "$peak"
}
report() {
  local name=$1 gif=$2 wall=$3 peak=$4
  local quality
  quality=$("$build/bench/morvak_gif_quality" "$gif" "${grabs[@]}")
  printf "  %-22s %11d bytes  %s  %6.2f s  %6.1f MB\n" "$name" "$(stat -c %s "$gif")" "$quality" "$wall" "$(awk -v kb="$peak" 'BEGIN { print kb / 1024 }')"
}

for scene in "${scenes[@]}"; do
  mapfile -t grabs < <(ls "$scene"/*.png | sort)
  echo "$scene: ${#grabs[@]} grabs"
  for mode in $modes; do
    measure "morvak $mode" "$work/$mode.gif" "$build/tools/morvak-export" -q --mode "$mode" -o "$work/$mode.gif" "${grabs[@]}"
  done
  if command -v ffmpeg >/dev/null; then
    timed "$work/time1" ffmpeg -v error -framerate 10 -pattern_type glob -i "$scene/*.png" \
      -vf palettegen=stats_mode=diff -y "$work/palette.png"
    timed "$work/time2" ffmpeg -v error -framerate 10 -pattern_type glob -i "$scene/*.png" -i "$work/palette.png" \
      -lavfi paletteuse=dither=sierra2_4a -y "$work/ffmpeg.gif"
    read -r wall1 peak1 < "$work/time1"
    read -r wall2 peak2 < "$work/time2"
    report "ffmpeg two-pass" "$work/ffmpeg.gif" "$(awk -v a="$wall1" -v b="$wall2" 'BEGIN { print a + b }')" "$(( peak1 > peak2 ? peak1 : peak2 ))"
    if command -v gifsicle >/dev/null; then
      measure "ffmpeg + gifsicle -O3" "$work/ffmpeg-O3.gif" gifsicle -O3 "$work/ffmpeg.gif" -o "$work/ffmpeg-O3.gif"
    fi
  fi
  if command -v gifsicle >/dev/null && [ -f "$work/best.gif" ]; then
    measure "best + gifsicle -O3" "$work/best-O3.gif" gifsicle -O3 "$work/best.gif" -o "$work/best-O3.gif"
  fi
done

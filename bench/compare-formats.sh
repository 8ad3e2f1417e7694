#!/usr/bin/env bash
# Bytes, time-aligned PSNR of what a viewer shows (bench/animation-quality: ffmpeg's decoders, and
# libwebp's own through Pillow for WebP, which Debian's ffmpeg cannot read when animated) and wall
# time and peak memory of morvak-export in every format, beside GIF's best mode and ffmpeg's own
# command line for the same format, on each folder of grabs (PNG, one each tenth of a second).
#   bench/compare-formats.sh [--build DIR] [--runs N] SCENE_DIR...
# With no folder: the shared terminal recording. With --runs, the least wall time of N runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scene-options.sh
source bench/scene-options.sh
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME FILE COMMAND...: runs COMMAND $runs times, then prints a line for FILE.
measure() {
  local name=$1 file=$2 run wall peak best="" best_peak=0; shift 2
  for run in $(seq "$runs"); do
    if ! /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1; then
      printf "  %-26s failed\n" "$name"
      return
    fi
    read -r wall peak < "$work/time"
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall
      best_peak=$peak
    fi
  done
  printf "  %-26s %11d bytes  %s  %6.2f s  %6.1f MB\n" "$name" "$(stat -c %s "$file")" \
    "$(bench/animation-quality "$file" "${grabs[@]}")" "$best" "$(awk -v kb="$best_peak" 'BEGIN { print kb / 1024 }')"
}

export=$build/tools/morvak-export
for scene in "${scenes[@]}"; do
  mapfile -t grabs < <(ls "$scene"/*.png | sort)
  echo "$scene: ${#grabs[@]} grabs"
  measure "morvak gif best" "$work/best.gif" "$export" -q --mode best -o "$work/best.gif" "${grabs[@]}"
  measure "morvak webp lossless" "$work/lossless.webp" "$export" -q -o "$work/lossless.webp" "${grabs[@]}"
  measure "morvak webp lossy q80" "$work/lossy.webp" "$export" -q --mode lossy -o "$work/lossy.webp" "${grabs[@]}"
  measure "morvak webp mixed q80" "$work/mixed.webp" "$export" -q --mode mixed -o "$work/mixed.webp" "${grabs[@]}"
  measure "morvak apng" "$work/morvak.png" "$export" -q -o "$work/morvak.png" "${grabs[@]}"
  measure "morvak mp4" "$work/morvak.mp4" "$export" -q -o "$work/morvak.mp4" "${grabs[@]}"
  measure "morvak webm" "$work/morvak.webm" "$export" -q -o "$work/morvak.webm" "${grabs[@]}"
  if command -v ffmpeg >/dev/null; then
    input=(-v error -framerate 10 -pattern_type glob -i "$scene/*.png")
    measure "ffmpeg libwebp_anim lossless" "$work/ffmpeg-lossless.webp" ffmpeg "${input[@]}" -c:v libwebp_anim -lossless 1 -loop 0 -y "$work/ffmpeg-lossless.webp"
    measure "ffmpeg libwebp_anim q80" "$work/ffmpeg-lossy.webp" ffmpeg "${input[@]}" -c:v libwebp_anim -quality 80 -loop 0 -y "$work/ffmpeg-lossy.webp"
    measure "ffmpeg apng" "$work/ffmpeg.png" ffmpeg "${input[@]}" -plays 0 -f apng -y "$work/ffmpeg.png"
    even=(-vf "pad=ceil(iw/2)*2:ceil(ih/2)*2" -pix_fmt yuv420p)
    measure "ffmpeg libx264 crf 23" "$work/ffmpeg.mp4" ffmpeg "${input[@]}" "${even[@]}" -c:v libx264 -crf 23 -movflags +faststart -y "$work/ffmpeg.mp4"
    measure "ffmpeg libvpx-vp9 crf 32" "$work/ffmpeg.webm" ffmpeg "${input[@]}" "${even[@]}" -c:v libvpx-vp9 -crf 32 -b:v 0 -row-mt 1 -y "$work/ffmpeg.webm"
  fi
done

#!/usr/bin/env bash
# Side by side on one synthetic screen recording (100 frames of 1024×700, PNG): morvak-export in
# quantize mode, ffmpeg's two passes (palettegen, paletteuse with its default dither) and
# ImageMagick's convert -layers Optimize. Prints wall time, peak memory and output size.
#   bench/compare-export.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for tool in ffmpeg convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install ffmpeg imagemagick time)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/morvak_make_recording" "$work/frames" 100 1024 700

# run NAME OUTPUT COMMAND...: appends "wall_seconds peak_kb" of the command to $work/NAME.
run() {
  local name=$1; shift
  /usr/bin/time -f "%e %M" -a -o "$work/$name.time" "$@"
}
sum_report() {
  local name=$1 output=$2
  awk -v name="$name" -v bytes="$(stat -c %s "$output")" \
    '{ wall += $1; if ($2 > peak) peak = $2 } END { printf "%-12s %8.2f s %9.1f MB %10d bytes\n", name, wall, peak / 1024, bytes }' \
    "$work/$name.time"
}

run morvak "$build/tools/morvak-export" --mode quantize -o "$work/morvak.gif" "$work"/frames/*.png
run ffmpeg ffmpeg -v error -framerate 10 -i "$work/frames/%03d.png" -vf palettegen -y "$work/palette.png"
run ffmpeg ffmpeg -v error -framerate 10 -i "$work/frames/%03d.png" -i "$work/palette.png" -lavfi paletteuse -y "$work/ffmpeg.gif"
run imagemagick convert -delay 10 -loop 0 "$work"/frames/*.png -layers Optimize "$work/imagemagick.gif"

printf "%-12s %10s %12s %16s\n" tool wall "peak memory" output
sum_report morvak "$work/morvak.gif"
sum_report ffmpeg "$work/ffmpeg.gif"
sum_report imagemagick "$work/imagemagick.gif"

#!/usr/bin/env bash
# morvak-export's wall time, CPU time and peak memory on longer and longer runs of the same
# grabs, in every color mode and every other format, beside ffmpeg's two passes (palettegen, then paletteuse) on the
# same grabs when ffmpeg is installed. Memory should stay flat in the number of frames.
#   bench/export-scale.sh [--build DIR] [--cores N] [--modes "quantize 256"] [--formats "webp apng mp4 webm"]
#                         [--counts "300 900 1800"] [GRABS_DIR]
# Without GRABS_DIR it draws 1,800 grabs of changing 1280×720 content (ffmpeg's testsrc2 pattern,
# which moves everywhere; without ffmpeg the synthetic desktop of morvak_make_recording).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build cores="" modes="quantize 256 20 gray mono" formats="webp apng mp4 webm" counts="300 900 1800" grabs=""
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    --counts) counts=$2; shift 2 ;;
    *) grabs=$1; shift ;;
  esac
done
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$grabs" ]; then
  grabs=$work/grabs
  mkdir -p "$grabs"
  if command -v ffmpeg >/dev/null; then
    ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=10 -frames:v 1800 "$grabs/%04d.png"
  else
    "$build/bench/morvak_make_recording" "$grabs" 1800 1280 720
  fi
fi
mapfile -t files < <(find "$grabs" -maxdepth 1 -name '*.png' | sort)
pin=()
[ -n "$cores" ] && pin=(taskset -c "0-$((cores - 1))")

# measure NAME COMMAND...: prints wall, CPU and peak memory of the command.
measure() {
  local name=$1; shift
  "${pin[@]}" /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/errors" || { cat "$work/errors" >&2; exit 1; }
  read -r wall user sys peak < "$work/time"
  printf "%-22s %8.2f s %8.2f s %9.1f MB" "$name" "$wall" "$(echo "$user + $sys" | bc)" "$(echo "$peak / 1024" | bc -l)"
}

printf "%-22s %10s %10s %12s %14s\n" run wall cpu "peak memory" output
for count in $counts; do
  [ "$count" -le "${#files[@]}" ] || { echo "only ${#files[@]} grabs in $grabs" >&2; exit 1; }
  for mode in $modes; do
    measure "$mode $count" "$build/tools/morvak-export" --mode "$mode" -o "$work/out.gif" "${files[@]:0:$count}"
    printf " %14d bytes\n" "$(stat -c %s "$work/out.gif")"
  done
  for format in $formats; do
    measure "$format $count" "$build/tools/morvak-export" --format "$format" -o "$work/out.$format" "${files[@]:0:$count}"
    printf " %14d bytes\n" "$(stat -c %s "$work/out.$format")"
  done
  if command -v ffmpeg >/dev/null; then
    mkdir -p "$work/first"
    rm -f "$work/first"/*.png
    for ((index = 0; index < count; ++index)); do ln -s "$(realpath "${files[$index]}")" "$(printf "%s/first/%05d.png" "$work" "$index")"; done
    measure "ffmpeg palettegen $count" ffmpeg -v error -framerate 10 -i "$work/first/%05d.png" -vf palettegen -y "$work/palette.png"
    echo
    measure "ffmpeg paletteuse $count" ffmpeg -v error -framerate 10 -i "$work/first/%05d.png" -i "$work/palette.png" -lavfi paletteuse -y "$work/ffmpeg.gif"
    printf " %14d bytes\n" "$(stat -c %s "$work/ffmpeg.gif")"
  fi
done

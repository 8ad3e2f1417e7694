#!/usr/bin/env bash
# Records screen scenes for the quality benchmark, as grabs of a real X display (a private Xvfb
# with openbox), one PNG each tenth of a second, as the recorder takes them:
#   bench/record-scenes.sh OUT_DIR
# OUT_DIR/desktop-ui  1024x700, 130 grabs: GTK dialogs (zenity) scrolled through and typed into
# OUT_DIR/video       640x360,   85 grabs: ffplay playing a zoom into the Mandelbrot set
# OUT_DIR/full-screen 1920x1080, 100 grabs: a list and a form, typed into
# Needs xvfb, openbox, zenity, xdotool and ffmpeg (apt-get install ...).
set -euo pipefail
out=${1:?usage: bench/record-scenes.sh OUT_DIR}
for tool in Xvfb openbox zenity xdotool ffmpeg ffplay; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
display=:$((200 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp &
xvfb=$!
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
sleep 1

# grab NAME WIDTH HEIGHT GRABS: that many grabs of the area at the top left, 10 a second.
grab() {
  mkdir -p "$out/$1"
  rm -f "$out/$1"/*.png
  ffmpeg -v error -f x11grab -framerate 10 -video_size "$2x$3" -i "$display+0,0" -frames:v "$4" "$out/$1/%05d.png"
}
# typing TEXT: types it slowly, in the background.
typing() { (sleep 1; xdotool type --delay 90 "$1") & }

rows=()
for i in $(seq 200); do rows+=("file-$i.txt" "$((i * 37 % 1000)) KB" "2026-$((i % 12 + 1))-$((i % 28 + 1))"); done
zenity --list --title "Files" --width 1024 --height 700 --column Name --column Size --column Date "${rows[@]}" >/dev/null 2>&1 &
list=$!
sleep 2
xdotool search --sync --name "Files" windowmove 0 0 windowactivate >/dev/null 2>&1 || true
(sleep 1; for _ in $(seq 60); do xdotool key Down; sleep 0.15; done) &
grab desktop-ui 1024 700 130
kill $list 2>/dev/null || true

ffplay -v error -noborder -x 640 -y 360 -left 0 -top 0 -f lavfi "mandelbrot=s=640x360:rate=25" >/dev/null 2>&1 &
player=$!
sleep 2
grab video 640 360 85
kill $player 2>/dev/null || true

zenity --list --title "Files" --width 800 --height 1000 --column Name --column Size --column Date "${rows[@]}" >/dev/null 2>&1 &
list=$!
zenity --forms --title "Details" --width 900 --height 600 --add-entry Name --add-entry Address --add-entry Notes >/dev/null 2>&1 &
form=$!
sleep 2
xdotool search --sync --name "Files" windowmove 0 0 >/dev/null 2>&1 || true
xdotool search --sync --name "Details" windowmove 900 200 windowactivate >/dev/null 2>&1 || true
typing "Morvak records the screen into a GIF, ten grabs a second"
grab full-screen 1920 1080 100
kill $list $form 2>/dev/null || true

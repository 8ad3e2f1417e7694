# Sourced by the scripts that run over folders of grabs: reads [--build DIR] [--modes "..."]
# [--runs N] SCENE_DIR... from the script's arguments into build, modes (kept as the script set it
# when not given), runs (1 when not given) and scenes (the shared terminal recording when no folder
# is given).
build=build
runs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) break ;;
  esac
done
scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || scenes=(../shared/recordings/terminal)

#!/usr/bin/env bash
# The studio in a real X window (Xvfb) made larger than its screen, as a user may drag it: the picture
# fills the window scaled with its aspect kept, and a click lands on the picture's pixel under it (PLAY,
# clicked where the scaled window shows it, starts the mix and lights).
#
# Usage: scaled_window.sh STUDIO SHARE WORK
set -euo pipefail
studio=$1 share=$2 work=$3

for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh"; exit 1; }
done

unset SDL_VIDEODRIVER PLIVEX_TESTING
rm -rf "$work"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export PLIVEX_HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

xvfb=
studio_pid=
cleanup() {
  [ -n "$studio_pid" ] && kill -9 "$studio_pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
# shellcheck source=tests/app/window_support.sh
. "$(dirname "$0")/window_support.sh"
help_off "$PLIVEX_HOME"  # no first-run help: the studio itself at once
start_xvfb "$work"

SDL_AUDIODRIVER=dummy "$studio" "$share/content/Plivex Technologies/Mixes/Night Drive.mix" >"$work/studio.out" 2>&1 &
studio_pid=$!
window=$(timeout 20 xdotool search --sync --name "Plivex Studio Demo" | head -1) || {
  echo "FAIL: the studio window did not appear"; cat "$work/studio.out"; exit 1; }
sleep 4  # the start-up picture, then the studio
read -r w h < <(xdotool getwindowgeometry "$window" | awk '/Geometry/ { split($2, g, "x"); print g[1], g[2] }')
echo "window ${w}x${h}"
[ "$w" = 800 ] && [ "$h" = 600 ] || { echo "FAIL: the studio window is not 800 x 600"; exit 1; }
xdotool windowmove "$window" 0 0 windowsize "$window" 1024 768
sleep 1
shot scaled

# The studio's 800 x 600 fills the 1024 x 768 window at 1.28 times: its PLAY button shows and is
# clicked where the picture's is, scaled.
green() {  # 1 when the pixel at $2 of picture $1 is clearly green
  convert "$work/$1.png" -format "%[fx:int(255*p{$2}.r)] %[fx:int(255*p{$2}.g)]" info: |
    awk '{ print ($2 > $1 + 40) ? 1 : 0 }'
}
play=343,680   # PLAY at 268,531 of the studio's picture
lit=320,695    # the button's face, green while the mix plays
[ "$(green scaled $lit)" = 0 ] || { echo "FAIL: PLAY lit before it was clicked"; exit 1; }
xdotool mousemove "${play%,*}" "${play#*,}" click 1
sleep 1
shot clicked
[ "$(green clicked $lit)" = 1 ] || { echo "FAIL: the click on the scaled PLAY did not start the mix"; exit 1; }
kill -0 "$studio_pid" || { echo "FAIL: the studio ended"; exit 1; }
echo "PASS"

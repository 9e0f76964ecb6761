#!/usr/bin/env bash
# The studio in a real X window (Xvfb) with SDL's disk audio driver, driven by xdotool as a user would,
# replacing its mix while all sixteen slot keys are held: (a) the window loses the focus while the slots
# sound (the song stops, the sounds fade), comes back, Ctrl+O opens the other demo mix, then Enter and
# a slot key; (b) a second copy hands a mix over while the slots sound; (c) a track handed over while the
# beat runs plays on its key. The studio must live on, play
# the new mix and close with 0; under the sanitizers nothing may be reported.
#
# Usage: sample_memory_window.sh STUDIO SHARE WORK
set -euo pipefail
studio=$1 share=$2 work=$3

for tool in Xvfb xdotool xmessage sox import compare; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export PLIVEX_HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
mix_a="$share/content/Plivex Technologies/Mixes/Night Drive.mix"
mix_b="$share/content/Plivex Technologies/Mixes/Low Tide.mix"
track="$share/content/Plivex Technologies/Tracks/Night Drive/Night Drive Pad.trk"
audio=$work/out.raw
slot_keys="i o l period comma m j u e r f v c x s w"

xvfb=
studio_pid= other_pid=
cleanup() {
  [ -n "$studio_pid" ] && kill -9 "$studio_pid" 2>/dev/null || true
  [ -n "$other_pid" ] && kill "$other_pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
# shellcheck source=tests/app/window_support.sh
. "$(dirname "$0")/window_support.sh"
help_off "$PLIVEX_HOME"
start_xvfb "$work"

# SDL's X11 and D-Bus libraries keep allocations past exit that LeakSanitizer cannot name.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

name_changed() {
  for picture in "$1" "$2"; do convert "$work/$picture.png" -crop 300x20+338+466 +repage "$work/$picture.name.png"; done
  local moved
  moved=$(compare -metric AE "$work/$1.name.png" "$work/$2.name.png" null: 2>&1 || true)
  [ "${moved%% *}" -gt 50 ]
}
alive() {
  kill -0 "$studio_pid" 2>/dev/null || { echo "FAIL: the studio ended ($1)"; tail -40 "$work/studio.err"; exit 1; }
  if grep -q "Sanitizer" "$work/studio.err"; then
    echo "FAIL: the sanitizers reported ($1)"; grep -A12 "ERROR" "$work/studio.err" | head -30; exit 1
  fi
}
focus_studio() { xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window" || true; }
all_slots() {
  xdotool key Return
  sleep 0.3
  # shellcheck disable=SC2086
  for k in $slot_keys; do xdotool keydown "$k"; done
  sleep 2
}
let_go() {
  # shellcheck disable=SC2086
  for k in $slot_keys; do xdotool keyup "$k"; done
}
playing() {
  local r
  r=$(rms 1)
  echo "rms $1: $r"
  awk -v r="$r" 'BEGIN { exit !(r > 0.005) }' || { echo "FAIL: no sound $1"; exit 1; }
}

SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$audio \
  "$studio" "$mix_a" >"$work/studio.out" 2>"$work/studio.err" &
studio_pid=$!
window=$(timeout 20 xdotool search --sync --name "Plivex Studio Demo" | head -1) || {
  echo "FAIL: the studio window did not appear"; cat "$work/studio.err"; exit 1; }
focus_studio
sleep 3

# (a) The focus goes to another window while the slots sound, and comes back; Ctrl+O, the other mix.
all_slots
playing "with the sixteen keys held"
shot a_before
xmessage -geometry +0+0 "another program" &
other_pid=$!
other=$(timeout 10 xdotool search --sync --name "xmessage" | head -1)
xdotool windowfocus --sync "$other"
sleep 1
let_go
alive "after the focus went"
shot a_away
kill "$other_pid" 2>/dev/null || true
other_pid=
focus_studio
sleep 1
xdotool key ctrl+o
sleep 1.5
xdotool type --delay 30 "Low Tide.mix"
xdotool key Return
sleep 3
alive "after Ctrl+O"
shot a_opened
name_changed a_before a_opened || { echo "FAIL: Ctrl+O did not open the other mix"; exit 1; }
xdotool key Return
sleep 0.3
xdotool keydown i
sleep 2
playing "after Enter and a slot key in the opened mix"
xdotool keyup i
alive "after playing the opened mix"
xdotool key Escape
sleep 0.5
echo "(a) passed"

# (b) A second copy hands the first mix back while the sixteen slots sound.
all_slots
playing "before the hand-over"
shot b_before
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy timeout 30 "$studio" "$mix_a" >"$work/second.out" 2>&1 || {
  echo "FAIL: the second copy ended with $?"; cat "$work/second.out"; exit 1; }
sleep 2
let_go
alive "after the hand-over"
shot b_handed
name_changed b_before b_handed || { echo "FAIL: the hand-over did not open the mix"; exit 1; }
all_slots
playing "in the handed-over mix"
let_go
alive "after playing the handed-over mix"
echo "(b) passed"

# (c) Slot key I while stopped selects the first slot, Ctrl+D and Yes delete its track; while the beat runs
# a second copy hands a track over, which goes into that free slot: its key plays it at once.
xdotool key Escape
sleep 0.5
xdotool key i
sleep 0.3
xdotool key ctrl+d
sleep 1
xdotool key Return
sleep 0.5
xdotool key Return
sleep 0.5
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy timeout 30 "$studio" "$track" >"$work/second.out" 2>&1 || {
  echo "FAIL: the second copy ended with $?"; cat "$work/second.out"; exit 1; }
sleep 1
alive "after the hand-over of a track while playing"
xdotool keydown i
sleep 2
playing "from the handed-over track's key while the beat runs"
xdotool keyup i
echo "(c) passed"

focus_studio
xdotool key alt+F4
# The new track changed the mix: No closes without saving.
sleep 1
xdotool key n
for _ in $(seq 100); do kill -0 "$studio_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$studio_pid" 2>/dev/null; then echo "FAIL: the studio did not close"; exit 1; fi
set +e
wait "$studio_pid"
code=$?
set -e
studio_pid=
[ "$code" -eq 0 ] || { echo "FAIL: the studio ended with $code"; tail -40 "$work/studio.err"; exit 1; }
if grep -q "Sanitizer" "$work/studio.err"; then echo "FAIL: the sanitizers reported"; exit 1; fi
echo "PASS"

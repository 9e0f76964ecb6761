#!/usr/bin/env bash
# The studio in a real X window (Xvfb) with SDL's disk audio driver, driven by xdotool as a user would,
# started as a desktop starts it (no SDL_VIDEODRIVER, a fresh home, the first-run help on): it opens a
# demo mix from the command line, shows the first-run help, whose two boxes Enter closes, stays silent
# until a key, plays once Enter and slot keys are pressed, lights the engaged slots, takes a mix handed
# over by a second copy (which ends at once with 0), asks the save question when Alt+F4 closes it with
# the mix changed (Cancel keeps it running; Yes saves the demo mix from the read-only content drive
# through Save As into the Mixes folder of the data root) and closes with 0 having written nothing else.
#
# Usage: real_window.sh STUDIO SHARE WORK KEYS
#   KEYS is 1 when the studio screen's key handling is in the build (the sound and light checks).
set -euo pipefail
studio=$1 share=$2 work=$3 keys=$4

for tool in Xvfb xdotool sox import compare; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh"; exit 1; }
done

unset SDL_VIDEODRIVER PLIVEX_TESTING
rm -rf "$work"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export PLIVEX_HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
mix_a="$share/content/Plivex Technologies/Mixes/Night Drive.mix"
mix_b="$share/content/Plivex Technologies/Mixes/Low Tide.mix"
audio=$work/out.raw

xvfb=
studio_pid=
cleanup() {
  [ -n "$studio_pid" ] && kill -9 "$studio_pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
# shellcheck source=tests/app/window_support.sh
. "$(dirname "$0")/window_support.sh"
start_xvfb "$work"

# Under the sanitizers, SDL's X11 and D-Bus libraries keep allocations past exit, in libraries SDL
# has unloaded by then, which LeakSanitizer cannot name; the studio's own memory is checked for leaks
# by the headless runs of the same start-up.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

content_before=$(cd "$share/content" && find . -type f -exec md5sum {} + | sort)

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$audio "$studio" "$mix_a" >"$work/studio.out" 2>"$work/studio.err" &
studio_pid=$!

window=$(timeout 20 xdotool search --sync --name "Plivex Studio Demo" | head -1) || {
  echo "FAIL: the studio window did not appear"; cat "$work/studio.err"; exit 1; }
echo "window $window"
xdotool windowfocus --sync "$window" || true
sleep 3  # the start-up picture, then the studio and the first-run help

differ() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true; }

# The first-run help: two boxes, each closed with Enter; the studio is seen once both are gone.
shot help1
xdotool key Return
sleep 1
shot help2
xdotool key Return
sleep 1
shot studio
for pair in "help1 help2" "help2 studio"; do
  set -- $pair
  changed=$(differ "$1" "$2")
  echo "pixels changed from $1 to $2: $changed"
  [ "${changed%% *}" -gt 1000 ] || { echo "FAIL: Enter did not close the first-run box in $1"; exit 1; }
done
# The mix name's line of the panel reads again once no box covers it.
convert "$work/studio.png" -crop 300x20+338+466 +repage "$work/studio.name.png"
lit=$(convert "$work/studio.name.png" -format "%[fx:int(1000*maxima.g)]" info:)
[ "$lit" -gt 500 ] || { echo "FAIL: the panel is still covered after the first-run help"; exit 1; }

silent=$(rms 1)
echo "rms before any key: $silent"
awk -v r="$silent" 'BEGIN { exit !(r < 0.001) }' || { echo "FAIL: sound before the first key"; exit 1; }
shot before

if [ "$keys" = 1 ]; then
  # Enter starts the beat; a slot plays while its key is held.
  xdotool key Return
  sleep 0.5
  shot started
  xdotool keydown i keydown e
  sleep 2.5
  playing=$(rms 1)
  shot lit
  xdotool keyup i keyup e
  echo "rms while playing: $playing"
  awk -v r="$playing" 'BEGIN { exit !(r > 0.005) }' || { echo "FAIL: no sound after the keys"; exit 1; }
  # The lights of slots I and E (the studio centred on the 1024 x 768 screen): gold, then green.
  for at in 712,238 336,238; do
    for picture in started lit; do
      rgb=$(convert "$work/$picture.png" -format "%[fx:int(255*p{$at}.r)] %[fx:int(255*p{$at}.g)]" info:)
      echo "slot light at $at in $picture: $rgb"
      green=$(awk -v c="$rgb" 'BEGIN { split(c, v, " "); print (v[2] > v[1] + 40) ? 1 : 0 }')
      want=0; [ "$picture" = lit ] && want=1
      [ "$green" = "$want" ] || { echo "FAIL: slot light at $at wrong in $picture"; exit 1; }
    done
  done
  xdotool key Return
  sleep 0.5
else
  echo "NOTE: the studio screen's keys are not in this build; sound and lights not checked"
fi

# A second copy hands its mix over and ends with 0 at once; the running copy shows the new mix.
shot first_mix
SDL_AUDIODRIVER=dummy timeout 30 "$studio" "$mix_b" >"$work/second.out" 2>&1 || {
  echo "FAIL: the second copy ended with $?"; cat "$work/second.out"; exit 1; }
sleep 1
kill -0 "$studio_pid" || { echo "FAIL: the running copy ended"; exit 1; }
shot second_mix
# The mix name's line of the panel.
for picture in first_mix second_mix; do convert "$work/$picture.png" -crop 300x20+338+466 +repage "$work/$picture.name.png"; done
moved=$(differ first_mix.name second_mix.name)
echo "pixels of the mix name changed by the hand-over: $moved"
[ "${moved%% *}" -gt 50 ] || { echo "FAIL: the running copy does not show the new mix's name"; exit 1; }

# A changed mix: Alt+F4 asks the save question. Cancel keeps the studio running.
xdotool windowfocus --sync "$window" || true
xdotool key Up
sleep 0.5
shot changed
xdotool key alt+F4
sleep 1.5
kill -0 "$studio_pid" 2>/dev/null || { echo "FAIL: Alt+F4 closed a changed mix without asking"; exit 1; }
shot asked
asked=$(differ changed asked)
echo "pixels changed by the save question: $asked"
[ "${asked%% *}" -gt 1000 ] || { echo "FAIL: no save question"; exit 1; }
xdotool key Escape
sleep 1
kill -0 "$studio_pid" 2>/dev/null || { echo "FAIL: Cancel did not keep the studio running"; exit 1; }
shot cancelled
back=$(differ changed cancelled)
echo "pixels left changed after Cancel: $back"

# Yes saves: the handed-over demo mix lives on the read-only content drive, so Save As opens in the
# Mixes folder of the data root, and Enter saves under the mix's own name there.
xdotool key alt+F4
sleep 1.5
xdotool key Return
sleep 1.5
shot save_as
xdotool key Return
for _ in $(seq 100); do kill -0 "$studio_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$studio_pid" 2>/dev/null; then echo "FAIL: the studio did not close after the save"; exit 1; fi
set +e
wait "$studio_pid"
code=$?
set -e
studio_pid=
[ "$code" -eq 0 ] || { echo "FAIL: the studio ended with $code"; cat "$work/studio.err"; exit 1; }
saved=$(find "$PLIVEX_HOME" -type f -iname 'Low Tide.mix' -ipath '*/Mixes/*' | head -1)
[ -n "$saved" ] || { echo "FAIL: the changed mix was not saved into the Mixes folder of the data root"; exit 1; }
echo "saved: ${saved#"$PLIVEX_HOME"/}"
cmp -s "$saved" "$mix_b" && { echo "FAIL: the saved mix does not hold the change"; exit 1; }

# Nothing unasked: no other mix, no track or export written, the content drive as it was.
unasked=$(find "$PLIVEX_HOME" -type f \( -iname '*.mix' -o -iname '*.trk' -o -iname '*.opus' -o -iname '*.wav' \) \
  ! -path "$saved" | head -5)
[ -z "$unasked" ] || { echo "FAIL: files written unasked: $unasked"; exit 1; }
content_after=$(cd "$share/content" && find . -type f -exec md5sum {} + | sort)
[ "$content_before" = "$content_after" ] || { echo "FAIL: the content drive changed"; exit 1; }
echo "PASS"

#!/usr/bin/env bash
# The studio in a real X window (Xvfb) with SDL's disk audio driver, driven by xdotool as a user would:
# it opens a demo mix from the command line, stays silent until a key, plays once slot keys and Enter
# are pressed, lights the engaged slots, takes a mix handed over by a second copy (which ends at once
# with 0), and closes with 0 having written nothing it was not asked to.
#
# Usage: real_window.sh STUDIO SHARE WORK KEYS
#   KEYS is 1 when the studio screen's key handling is in the build (the sound and light checks).
set -euo pipefail
studio=$1 share=$2 work=$3 keys=$4

for tool in Xvfb xdotool sox import compare; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export PLIVEX_HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
mix_a="$share/content/Plivex Technologies/Mixes/Night Drive.mix"
mix_b="$share/content/Plivex Technologies/Mixes/Low Tide.mix"
audio=$work/out.raw

# The first-run dialogs are switched off the way a user's ticked boxes leave them.
{
  echo "plivex-registry 1"
  echo 'key "HKEY_LOCAL_MACHINE" "Software" "Plivex Technologies, Inc." "Plivex Studio Demo" "HelpDlgs"'
  for v in OpenMixTemplate PlayAndRecord Tips Export; do echo "value \"$v\" 1 \"0\\x00\""; done
} >"$PLIVEX_HOME/.plivex-registry"

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
studio_pid=
cleanup() {
  [ -n "$studio_pid" ] && kill -9 "$studio_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Under the sanitizers, SDL's X11 and D-Bus libraries keep allocations past exit, in libraries SDL
# has unloaded by then, which LeakSanitizer cannot name; the studio's own memory is checked for leaks
# by the headless runs of the same start-up.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

content_before=$(cd "$share/content" && find . -type f -exec md5sum {} + | sort)

SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$audio \
  "$studio" "$mix_a" >"$work/studio.out" 2>"$work/studio.err" &
studio_pid=$!

window=$(timeout 20 xdotool search --sync --name "Plivex Studio Demo" | head -1) || {
  echo "FAIL: the studio window did not appear"; cat "$work/studio.err"; exit 1; }
echo "window $window"
xdotool windowfocus --sync "$window" || true
sleep 3  # the start-up picture, then the studio

# RMS of the last `seconds` of what the device played (16-bit stereo at 44100 Hz).
rms() {
  local seconds=$1 bytes size
  bytes=$((seconds * 44100 * 4))
  size=$(stat -c %s "$audio" 2>/dev/null || echo 0)
  [ "$size" -ge "$bytes" ] || bytes=$size
  # A device that has not started yet has played nothing: silence.
  [ "$bytes" -ge 4 ] || { echo 0; return; }
  tail -c "$bytes" "$audio" >"$work/tail.raw"
  sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/tail.raw" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'
}
shot() { import -window root "$work/$1.png"; }
differ() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true; }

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
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy timeout 30 "$studio" "$mix_b" >"$work/second.out" 2>&1 || {
  echo "FAIL: the second copy ended with $?"; cat "$work/second.out"; exit 1; }
sleep 1
kill -0 "$studio_pid" || { echo "FAIL: the running copy ended"; exit 1; }
shot second_mix
# The mix name's line of the panel.
for picture in first_mix second_mix; do convert "$work/$picture.png" -crop 300x20+338+466 +repage "$work/$picture.name.png"; done
moved=$(differ first_mix.name second_mix.name)
echo "pixels of the mix name changed by the hand-over: $moved"
[ "${moved%% *}" -gt 50 ] || { echo "FAIL: the running copy does not show the new mix's name"; exit 1; }

xdotool windowfocus --sync "$window" || true
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$studio_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$studio_pid" 2>/dev/null; then echo "FAIL: the studio did not close"; exit 1; fi
set +e
wait "$studio_pid"
code=$?
set -e
studio_pid=
[ "$code" -eq 0 ] || { echo "FAIL: the studio ended with $code"; cat "$work/studio.err"; exit 1; }

# Nothing unasked: no mix, track or export written, the content drive as it was.
unasked=$(find "$PLIVEX_HOME" -type f \( -iname '*.mix' -o -iname '*.trk' -o -iname '*.opus' -o -iname '*.wav' \) | head -5)
[ -z "$unasked" ] || { echo "FAIL: files written unasked: $unasked"; exit 1; }
content_after=$(cd "$share/content" && find . -type f -exec md5sum {} + | sort)
[ "$content_before" = "$content_after" ] || { echo "FAIL: the content drive changed"; exit 1; }
echo "PASS"

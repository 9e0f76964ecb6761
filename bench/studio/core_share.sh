#!/usr/bin/env bash
# The real studio in an X window (Xvfb, SDL's disk audio driver): the fraction of a core it takes over
# a few seconds stopped, playing with four slots held, and idle with a first-run dialog open, read from
# the process's own processor time. Prints "studio real program <state> S of a core vs G goal: S/G".
# Beside the playing studio it measures its peer, studio_wake_floor: a process that only wakes as the
# studio must while it plays (the idle loop's 1 ms sleep, an SDL output of the same period), so the last
# line says how far the studio is above what its wake-ups alone cost on this machine.
#
# Usage: core_share.sh STUDIO SHARE [SECONDS [FLOOR]]
set -euo pipefail
studio=$1 share=$2 seconds=${3:-5}
floor=${4:-$(dirname "$studio")/../bench/studio/studio_wake_floor}
for tool in Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh"; exit 1; }
done
work=$(mktemp -d)
display=:$((500 + RANDOM % 400))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
studio_pid=
cleanup() {
  [ -n "$studio_pid" ] && kill -9 "$studio_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
mix="$share/content/Plivex Technologies/Mixes/Night Drive.mix"
ticks=$(getconf CLK_TCK)

# Processor seconds of the studio so far.
cpu() { awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$studio_pid/stat"; }
share() {
  local before after
  before=$(cpu)
  sleep "$seconds"
  after=$(cpu)
  awk -v a="$before" -v b="$after" -v s="$seconds" 'BEGIN { printf "%.3f", (b - a) / s }'
}
report() { awk -v n="$1" -v s="$2" -v g="$3" 'BEGIN { printf "studio real program %s %.3f of a core vs %.2f goal: %.3f\n", n, s, g, s / g }'; }

# Starts the studio on a fresh home; with $1 = 1 the first-run dialogs stay on.
start() {
  rm -rf "$work/home" "$work/runtime"
  mkdir -p "$work/home" "$work/runtime"
  chmod 700 "$work/runtime"
  if [ "$1" = 0 ]; then
    {
      echo "plivex-registry 1"
      echo 'key "HKEY_LOCAL_MACHINE" "Software" "Plivex Technologies, Inc." "Plivex Studio Demo" "HelpDlgs"'
      for v in OpenMixTemplate PlayAndRecord Tips Export; do echo "value \"$v\" 1 \"0\\x00\""; done
    } >"$work/home/.plivex-registry"
  fi
  PLIVEX_HOME=$work/home XDG_RUNTIME_DIR=$work/runtime SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE=/dev/null "$studio" "$mix" >"$work/studio.out" 2>&1 &
  studio_pid=$!
  window=$(timeout 20 xdotool search --sync --name "Plivex Studio Demo" | head -1)
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 4  # the start-up picture, then the studio
}
stop() {
  kill -9 "$studio_pid" 2>/dev/null || true
  wait "$studio_pid" 2>/dev/null || true
  studio_pid=
}

start 0
stopped=$(share)
xdotool key Return
sleep 0.5
xdotool keydown i keydown e keydown u keydown r
sleep 1
playing=$(share)
xdotool keyup i keyup e keyup u keyup r
stop
start 1
dialog=$(share)
stop
floor_share=
if [ -x "$floor" ]; then
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$floor" >"$work/floor.out" 2>&1 &
  studio_pid=$!
  sleep 1
  floor_share=$(share)
  stop
fi

report stopped "$stopped" 0.05
report playing "$playing" 0.07
report "with a first-run dialog open" "$dialog" 0.05
if [ -n "$floor_share" ]; then
  awk -v s="$playing" -v f="$floor_share" 'BEGIN { printf "studio real program playing %.3f of a core vs %.3f for its wake-ups alone: %.3f\n", s, f, s / f }'
fi

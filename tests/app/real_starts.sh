#!/usr/bin/env bash
# The studio started 20 times in a row as a desktop starts it (Xvfb, no SDL_VIDEODRIVER, a fresh home
# each time, first-run help on) while every core is kept busy: every start opens its window.
#
# Usage: real_starts.sh STUDIO SHARE WORK
set -euo pipefail
studio=$1 share=$2 work=$3
starts=20

for tool in Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh"; exit 1; }
done
unset SDL_VIDEODRIVER PLIVEX_TESTING
# SDL's X11 and D-Bus libraries keep allocations past exit that LeakSanitizer cannot name.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
mix="$share/content/Plivex Technologies/Mixes/Night Drive.mix"

xvfb=
hogs=""
studio_pid=
cleanup() {
  [ -n "$studio_pid" ] && kill -9 "$studio_pid" 2>/dev/null || true
  # shellcheck disable=SC2086
  [ -n "$hogs" ] && kill $hogs 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
# shellcheck source=tests/app/window_support.sh
. "$(dirname "$0")/window_support.sh"
start_xvfb "$work"

for _ in $(seq $(($(nproc) + 4))); do
  (while :; do :; done) &
  hogs="$hogs $!"
done

failed=0
for i in $(seq "$starts"); do
  rm -rf "$work/home"
  mkdir -p "$work/home"
  PLIVEX_HOME=$work/home SDL_AUDIODRIVER=dummy "$studio" "$mix" >"$work/studio.out" 2>"$work/studio.err" &
  studio_pid=$!
  opened=0
  for _ in $(seq 300); do
    kill -0 "$studio_pid" 2>/dev/null || break
    if xdotool search --pid "$studio_pid" --name "Plivex Studio Demo" >/dev/null 2>&1; then
      opened=1
      break
    fi
    sleep 0.1
  done
  if [ "$opened" = 1 ]; then
    echo "start $i: window open"
  else
    failed=$((failed + 1))
    echo "start $i: FAILED: $(head -c 300 "$work/studio.err")"
  fi
  kill -9 "$studio_pid" 2>/dev/null || true
  wait "$studio_pid" 2>/dev/null || true
  studio_pid=
done
echo "$((starts - failed)) of $starts starts opened the window"
[ "$failed" -eq 0 ] || { echo "FAIL"; exit 1; }
echo "PASS"

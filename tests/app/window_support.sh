# Sourced by the real-window tests.

# Starts an Xvfb of the test's own on a display number it finds free (a fixed or random number may be
# another program's screen), sets DISPLAY and `xvfb` to its pid, and waits until it answers.
# Usage: start_xvfb WORK
start_xvfb() {
  local work=$1
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=:$(head -1 "$work/display")
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

# RMS of the last `seconds` of what the device played into "$audio" (16-bit stereo at 44100 Hz).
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

# A screenshot of the whole screen as "$work/NAME.png".
shot() { import -window root "$work/$1.png"; }

# A registry store in HOME (a PLIVEX_HOME) with every first-run help box switched off.
help_off() {
  {
    echo "plivex-registry 1"
    echo 'key "HKEY_LOCAL_MACHINE" "Software" "Plivex Technologies, Inc." "Plivex Studio Demo" "HelpDlgs"'
    for v in OpenMixTemplate PlayAndRecord Tips Export; do echo "value \"$v\" 1 \"0\\x00\""; done
  } >"$1/.plivex-registry"
}

#!/usr/bin/env bash
# Installs the Debian packages the build, the studio and the tests need, when any is missing. The
# package manager's output goes to a log file; only its tail is shown, and only when the install fails.
set -euo pipefail

# Installed without recommends, so everything needed is named: libclang-rt-dev holds clang's libFuzzer
# and sanitizer runtimes, which clang only recommends; fonts-droid-fallback draws the Chinese, Japanese
# and Korean characters of file names that the Liberation fonts lack.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libimgui-dev
  libsox-dev libsox-fmt-all sox
  libfftw3-dev
  libopusenc-dev libopusfile-dev opus-tools
  libgtest-dev libgmock-dev libbenchmark-dev libopenal-dev librubberband-dev
  clang clang-format libclang-rt-dev fonts-liberation2 fonts-droid-fallback
  xvfb xdotool imagemagick x11-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi
log_dir=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/plivex-studio
mkdir -p "$log_dir" 2>/dev/null || log_dir=${TMPDIR:-/tmp}
log="$log_dir/deps.log"
echo "Installing the Debian packages ${missing[*]} (log: $log)"
export DEBIAN_FRONTEND=noninteractive
if ! {
  "${SUDO[@]}" apt-get update &&
    "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
} >"$log" 2>&1 </dev/null; then
  echo "Installing the packages failed; the end of $log:" >&2
  tail -n 25 "$log" >&2
  exit 1
fi

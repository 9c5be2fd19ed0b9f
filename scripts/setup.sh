#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run the program
# (xdg-utils: xdg-open, which the maker's web page button runs; xfonts-base: the X core
# fonts SDL's message boxes draw with, which a bare Xvfb lacks; evilwm: a small window
# manager for the test of the window's close button).
#   scripts/setup.sh        build, tests and the program
#   scripts/setup.sh fuzz   also clang and its runtime, for the libFuzzer build and the
#                           check of every source with clang that scripts/test.sh runs
# Another package manager run (common just after boot) is waited for up to
# QV_APT_LOCK_WAIT seconds (300 by default).
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev
      libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libepoxy-dev libglm-dev libfontconfig-dev
      libgl1-mesa-dri libegl-mesa0 xvfb xauth xdotool x11-utils fonts-liberation2
      xdg-utils xfonts-base evilwm)
if [ "${1:-}" = fuzz ]; then
  # clang only recommends its runtime, which holds libFuzzer and the sanitizers.
  pkgs+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup.sh: all ${#pkgs[@]} packages needed are installed; nothing to do."
  exit 0
fi
echo "setup.sh: installing ${#missing[@]} missing packages: ${missing[*]}"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
wait_limit=${QV_APT_LOCK_WAIT:-300}
deadline=$((SECONDS + wait_limit))

# Runs apt-get, retrying while another run holds the package locks.
apt_get() {
  local log status
  log=$(mktemp)
  while true; do
    status=0
    $sudo apt-get -o DPkg::Lock::Timeout=5 "$@" 2>&1 | tee "$log" || status=$?
    [ "$status" -eq 0 ] && { rm -f "$log"; return 0; }
    if ! grep -qE "Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock" "$log"; then
      rm -f "$log"
      return 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      rm -f "$log"
      echo "setup.sh: another package manager run held the package lock for over ${wait_limit} s;" \
           "wait for it to finish (or set QV_APT_LOCK_WAIT) and run this again." >&2
      return 1
    fi
    echo "setup.sh: waiting for another package manager run to finish..." >&2
    sleep 5
  done
}

apt_get update -y
apt_get install -y --no-install-recommends "${missing[@]}"
echo "setup.sh: installed ${missing[*]}."

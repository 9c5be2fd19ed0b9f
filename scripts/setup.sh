#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run the program.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config clang
      libgtest-dev libgmock-dev libbenchmark-dev
      libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libepoxy-dev libglm-dev libfontconfig-dev
      libgl1-mesa-dri libegl-mesa0 libegl-dev xvfb xauth xdotool fonts-liberation2)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -y
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

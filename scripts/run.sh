#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and runs it from assets/ (its working directory).
# Without a display it runs 600 frames on a private X server, saves a screenshot to
# build/screenshot.png and exits, so the command also works on a headless machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
program="$PWD/build/app/quorvelin"
cd assets
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: running 600 frames on a private X server (screenshot: build/screenshot.png)."
  QV_EXIT_AFTER_FRAMES=600 QV_SCREENSHOT="$PWD/../build/screenshot.png" \
    exec xvfb-run -a -s '-screen 0 1280x1024x24' "$program" "$@"
fi
exec "$program" "$@"

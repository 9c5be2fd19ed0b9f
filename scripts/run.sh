#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and runs it in build/work/, a working copy of
# assets/ kept between runs (scripts/work_copy.sh): saved scenarios and path timing files stay
# there and the checkout never changes.
# Without a display it runs 600 frames on a private X server, saves a screenshot to
# build/screenshot.png and exits, so the command also works on a headless machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Only the program: the tests and benchmarks come with scripts/test.sh, which builds the rest in
# the same folder and so reuses this work.
QV_BUILD_TARGET=quorvelin scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
program="$PWD/build/app/quorvelin"
screenshot="$PWD/build/screenshot.png"
scripts/work_copy.sh assets build/work
cd build/work
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: running 600 frames on a private X server (screenshot: build/screenshot.png)."
  QV_EXIT_AFTER_FRAMES=600 QV_SCREENSHOT="$screenshot" \
    exec xvfb-run -a -s '-screen 0 1280x1024x24' "$program" "$@"
fi
exec "$program" "$@"

#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and runs it from assets/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ ! -x build/app/quorvelin ]; then
  echo "The program is not built yet: only the libraries and their tests exist so far."
  exit 0
fi
cd assets
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1280x1024x24' ../build/app/quorvelin "$@"
fi
exec ../build/app/quorvelin "$@"

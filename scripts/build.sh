#!/usr/bin/env bash
# build.sh <build-dir> [cmake options...]: configure (once) and build with Ninja; everything, or
# only the target named in QV_BUILD_TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" ${QV_BUILD_TARGET:+--target "$QV_BUILD_TARGET"}

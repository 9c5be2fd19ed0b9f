#!/usr/bin/env bash
# clang_check.sh <build-dir>: every C++ source of the fuzz build (QV_FUZZ=ON with clang++: the
# libraries, program, tools, tests, benchmarks and fuzz targets) through clang's front end only,
# with that build's flags; fails when clang rejects one. g++ builds everything else, so this is
# what catches code only g++ takes, in a fraction of the fuzz build's time. Needs clang
# (scripts/setup.sh fuzz).
set -euo pipefail
if [ "${1:-}" = --front-end ]; then
  # Called by ninja for each compile: precompiled headers are made, sources only checked.
  shift
  case " $* " in
    *" -emit-pch "*) exec "$@" ;;
  esac
  exec "$@" -fsyntax-only -w
fi
cd "$(dirname "$0")/.."
dir=$1
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQV_FUZZ=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/scripts/clang_check.sh;--front-end" >/dev/null
# Only the objects: nothing is linked or run.
mapfile -t objects < <(ninja -C "$dir" -t targets all | awk -F': ' '$2 ~ /^CXX_COMPILER__/ && $1 ~ /\.o$/ {print $1}')
# Every source clang rejects is shown, not only the first.
ninja -C "$dir" --quiet -k 0 "${objects[@]}"
echo "clang takes all ${#objects[@]} sources."

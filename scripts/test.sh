#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test twice:
# once in the normal build and once under AddressSanitizer + UBSan. Meanwhile
# clang, the fuzz build's compiler, checks every source.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh fuzz
jobs=$(nproc)

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# g++ takes some code clang rejects. The check runs beside the normal tests, many of which run
# one at a time and leave cores idle; it yields to them.
check_log=build/clang_check.log
nice -n 19 scripts/clang_check.sh build-clang-check >"$check_log" 2>&1 &
check=$!
status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=$?
if ! wait "$check"; then
  cat "$check_log" >&2
  echo "clang, the fuzz build's compiler, rejects the sources above." >&2
  status=1
else
  tail -n 1 "$check_log"
fi
[ "$status" -eq 0 ] || exit "$status"

# Benchmarks are timed by hand, not in CI: the sanitizer build skips them.
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
echo "All tests passed."

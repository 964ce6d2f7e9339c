#!/usr/bin/env bash
# The whole suite once under valgrind memcheck: an invalid access, a use of
# uninitialised memory or a leak fails the test that made it. A plain
# optimised build (no sanitizer) keeps the run short; tests run in parallel.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-valgrind"
pixwell_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXWELL_SANITIZE=OFF \
  -DPIXWELL_TOOLS=OFF -DPIXWELL_BENCH=OFF
# The process-wide scratch buffers live until exit by design ("still
# reachable"); lost blocks are errors.
options="--error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect"
options+=" --track-origins=yes --num-callers=30"
if ! pixwell_ctest "$dir" -T memcheck \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite MemoryCheckCommandOptions="$options"; then
  for log in "$dir"/Testing/Temporary/MemoryChecker.*.log; do
    if grep -q 'ERROR SUMMARY: [1-9]' "$log" || grep -q 'definitely lost: [1-9]' "$log"; then
      echo "--- $log"
      cat "$log"
    fi
  done
  exit 1
fi

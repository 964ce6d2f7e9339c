#!/usr/bin/env bash
# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report aborts the test that made it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-sanitize"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
pixwell_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXWELL_SANITIZE=ON \
  -DPIXWELL_BENCH=OFF
pixwell_ctest "$dir"

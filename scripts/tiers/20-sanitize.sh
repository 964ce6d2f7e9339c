#!/usr/bin/env bash
# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report aborts the test that made it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-sanitize"
pixwell_sanitizer_env
pixwell_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXWELL_SANITIZE=address \
  -DPIXWELL_BENCH=OFF
pixwell_ctest "$dir"

#!/usr/bin/env bash
# The native release build and its whole suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-native"
pixwell_build "$dir" -DCMAKE_BUILD_TYPE=Release -DPIXWELL_BENCH=ON
pixwell_ctest "$dir"

#!/usr/bin/env bash
# The whole suite as a 32-bit x86 Linux build (clang -m32) under
# AddressSanitizer and UndefinedBehaviorSanitizer: the pointer and size
# arithmetic of the 32-bit host, where a byte offset past 2^31 no longer
# fits a pointer offset, is checked here.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-sanitize-m32"
pixwell_sanitizer_env
pixwell_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$PIXWELL_ROOT/cmake/i386-linux-clang.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXWELL_SANITIZE=address -DPIXWELL_BENCH=OFF
pixwell_ctest "$dir"

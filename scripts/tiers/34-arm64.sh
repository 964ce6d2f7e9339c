#!/usr/bin/env bash
# Linux on 64-bit ARM, cross-built with the Debian cross compiler: every
# suite, the host programs and the tool's demo under qemu-user, and the host
# scenario's digest against the native build of tier 10. Only the scalar
# paths exist there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-arm64"
native="$PIXWELL_ROOT/build/check-native"
pixwell_build "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PIXWELL_ROOT/cmake/aarch64-linux-gnu.cmake" \
  -DPIXWELL_BENCH=OFF -DPIXWELL_NATIVE_BUILD_DIR="$native"
pixwell_ctest "$dir"

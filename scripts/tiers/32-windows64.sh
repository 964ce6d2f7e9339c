#!/usr/bin/env bash
# The 64-bit Windows DLL, cross-built with MinGW-w64: every suite and the
# host programs under 64-bit wine, the DLL's export and import tables, the
# install, and the host scenario's digest against the native build of tier 10.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-win64"
native="$PIXWELL_ROOT/build/check-native"
# Wine quietly, without a display; the prefix lives in the build folder.
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
pixwell_build "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PIXWELL_ROOT/cmake/x86_64-w64-mingw32.cmake" \
  -DPIXWELL_BENCH=OFF -DPIXWELL_NATIVE_BUILD_DIR="$native"
# As in the 32-bit tier: a program that wine crashed as it started or exited
# gets another try; a real failure fails every time.
pixwell_ctest "$dir" --repeat until-pass:3

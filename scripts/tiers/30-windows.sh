#!/usr/bin/env bash
# The 32-bit Windows DLL, cross-built with MinGW-w64: every suite and the
# host programs under wine, the DLL's export and import tables, and the host
# scenario's digest against the native build of tier 10.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-win32"
native="$PIXWELL_ROOT/build/check-native"
# Wine quietly, without a display; the prefix lives in the build folder.
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
pixwell_build "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PIXWELL_ROOT/cmake/i686-w64-mingw32.cmake" \
  -DPIXWELL_BENCH=OFF -DPIXWELL_NATIVE_BUILD_DIR="$native"
# Wine now and then crashes a program as it starts or exits when many run at
# once (a test that only returns early was seen to die so); a test that fails
# for a real reason fails on every try.
pixwell_ctest "$dir" --repeat until-pass:3

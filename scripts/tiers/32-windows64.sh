#!/usr/bin/env bash
# The 64-bit Windows DLL, cross-built with MinGW-w64: every suite and the
# host programs under 64-bit wine, the DLL's export and import tables, the
# install, and the host scenario's digest against the native build of tier 10.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
pixwell_windows_tier x86_64-w64-mingw32.cmake "$PIXWELL_ROOT/build/check-win64"

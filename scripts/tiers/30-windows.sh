#!/usr/bin/env bash
# The 32-bit Windows DLL, cross-built with MinGW-w64: every suite and the
# host programs under wine, the DLL's export and import tables, and the host
# scenario's digest against the native build of tier 10.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
pixwell_windows_tier i686-w64-mingw32.cmake "$PIXWELL_ROOT/build/check-win32"

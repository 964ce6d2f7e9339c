#!/usr/bin/env bash
# The same fuzz targets built -m32, as the 32-bit host's library runs: every
# committed input is replayed, then each target runs for 30 seconds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
mapfile -t options < <(pixwell_fuzz_cmake_options 32)
pixwell_fuzz_tier "$PIXWELL_ROOT/build/check-fuzz-m32" "${PIXWELL_FUZZ_SECONDS:-30}" "${options[@]}"

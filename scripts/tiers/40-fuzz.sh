#!/usr/bin/env bash
# The libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer):
# every committed input is replayed, then each target runs for 30 seconds,
# all targets at once (see pixwell_fuzz_tier).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
mapfile -t options < <(pixwell_fuzz_cmake_options 64)
pixwell_fuzz_tier "$PIXWELL_ROOT/build/check-fuzz" "${PIXWELL_FUZZ_SECONDS:-30}" "${options[@]}"

#!/usr/bin/env bash
# ThreadSanitizer: several threads drive different objects at once; any
# data race between their calls fails the run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-threads"
pixwell_sanitizer_env
cmake -S "$PIXWELL_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXWELL_SANITIZE=thread \
  -DPIXWELL_TOOLS=OFF -DPIXWELL_BENCH=OFF -DPIXWELL_WERROR="$PIXWELL_WERROR" >/dev/null
cmake --build "$dir" -j "$PIXWELL_JOBS" --target threads_test
# Without address randomisation where the system allows it: the sanitizer's
# shadow memory cannot cope with the widest randomisation some kernels use.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi
"${no_aslr[@]}" "$dir/tests/threads_test"

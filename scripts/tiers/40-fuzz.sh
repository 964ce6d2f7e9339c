#!/usr/bin/env bash
# The libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer):
# every committed input is replayed, then each target runs for 30 seconds,
# all targets at once. A crash, a sanitizer report, a leak, a timeout or an
# oversized allocation fails the tier; the input is kept under
# build/check-fuzz/findings/<target>/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-fuzz"
seconds="${PIXWELL_FUZZ_SECONDS:-30}"
CC=clang CXX=clang++ pixwell_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXWELL_FUZZ=ON \
  -DPIXWELL_TESTS=OFF -DPIXWELL_TOOLS=OFF -DPIXWELL_BENCH=OFF

targets=()
for corpus in "$PIXWELL_ROOT"/fuzz/corpus/*/; do
  target="$(basename "$corpus")"
  if [ -x "$dir/fuzz/$target" ]; then
    targets+=("$target")
  fi
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz target was built" >&2; exit 1; }

# Replays run each input once; the short run then explores from a copy of the
# committed corpus, so the committed one is never changed here.
run_target() {
  local target="$1" exe="$dir/fuzz/$1" work="$dir/work/$1" findings="$dir/findings/$1"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  cp "$PIXWELL_ROOT/fuzz/corpus/$target"/* "$work/"
  "$exe" -runs=0 -artifact_prefix="$findings/" "$PIXWELL_ROOT/fuzz/corpus/$target" &&
  "$exe" -max_total_time="$seconds" -timeout=20 -len_control=0 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix="$findings/" "$work"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
pids=()
for target in "${targets[@]}"; do
  run_target "$target" > "$dir/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${targets[$i]}: $(grep -m1 -E 'stat::number_of_executed_units' "$dir/${targets[$i]}.log" || true)"
  else
    failed=1
    echo "--- fuzz ${targets[$i]} failed; log: $dir/${targets[$i]}.log"
    tail -n 60 "$dir/${targets[$i]}.log"
  fi
done
exit "$failed"

#!/usr/bin/env bash
# The whole suite once under valgrind memcheck: an invalid access, a use of
# uninitialised memory or a leak fails the test that made it. A plain
# optimised build (no sanitizer) keeps the run short; tests run in parallel.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
dir="$PIXWELL_ROOT/build/check-valgrind"
# Each suite runs once, at the processor's own vector level (the other tiers
# run every level; valgrind would take four times as long).
pixwell_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXWELL_SANITIZE=OFF -DPIXWELL_BENCH=OFF \
  -DPIXWELL_TEST_LEVELS=native

# CTest puts its memory checker in front of every test command. Programs of
# this build run under valgrind; a test driven by an outside interpreter
# (a script that calls the tools and our programs) runs as it is, since
# checking the interpreter says nothing about the library.
wrapper_dir="$dir/memcheck"
mkdir -p "$wrapper_dir"
cat > "$wrapper_dir/valgrind" <<WRAPPER
#!/usr/bin/env bash
for argument in "\$@"; do
  case "\$argument" in
    --log-file=*) log="\${argument#--log-file=}" ;;
    -*) ;;
    *) program="\$argument"; break ;;
  esac
done
case "\$(readlink -f "\$program")" in
  "$dir"/*) exec "$(command -v valgrind)" "\$@" ;;
esac
: > "\$log"
while [ \$# -gt 0 ] && [ "\$1" != "\$program" ]; do shift; done
exec "\$@"
WRAPPER
chmod +x "$wrapper_dir/valgrind"

# The process-wide scratch buffers live until exit by design ("still
# reachable"); lost blocks are errors.
options="--error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect"
options+=" --track-origins=yes --num-callers=30"
if ! pixwell_ctest "$dir" -T memcheck \
    --overwrite MemoryCheckCommand="$wrapper_dir/valgrind" \
    --overwrite MemoryCheckCommandOptions="$options"; then
  for log in "$dir"/Testing/Temporary/MemoryChecker.*.log; do
    if grep -q -e 'ERROR SUMMARY: [1-9]' -e 'definitely lost: [1-9]' "$log"; then
      echo "--- $log"
      cat "$log"
    fi
  done
  exit 1
fi

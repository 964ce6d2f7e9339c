# Shared by scripts/check, its tiers and the other scripts.
PIXWELL_ROOT="${PIXWELL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
PIXWELL_JOBS="${PIXWELL_JOBS:-$(nproc)}"
# The tiers and the other scripts' builds make warnings in the project's own
# code errors (the CMake option is off by default, for builds from a
# release); PIXWELL_WERROR=OFF in the environment keeps them warnings, for a
# compiler newer than the ones the tiers use.
PIXWELL_WERROR="${PIXWELL_WERROR:-ON}"

# Installs the Debian packages named in the given lists (one a line, '#'
# starts a comment) that are not installed yet. As root it uses apt-get;
# otherwise it prints the command and fails.
pixwell_install_packages() {
  local wanted=() missing=() package
  for list in "$@"; do
    [ -f "$list" ] || continue
    while read -r package; do
      package="${package%%#*}"
      package="$(echo "$package" | tr -d '[:space:]')"
      [ -n "$package" ] && wanted+=("$package")
    done < "$list"
  done
  for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with:" >&2
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
      echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
    fi
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    dpkg --add-architecture i386
  fi
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds one tree: pixwell_build DIR [cmake options...]
pixwell_build() {
  local dir="$1"; shift
  cmake -S "$PIXWELL_ROOT" -B "$dir" -DPIXWELL_WERROR="$PIXWELL_WERROR" "$@" >/dev/null
  cmake --build "$dir" -j "$PIXWELL_JOBS"
}

# Runs a tree's CTest suite: pixwell_ctest DIR [ctest options...]
pixwell_ctest() {
  local dir="$1"; shift
  ctest --test-dir "$dir" -j "$PIXWELL_JOBS" --output-on-failure "$@"
}

# The library and the tool of the native tree DIR, for the tiers that install
# them: tier 10 has built the tree already; alone, such a tier builds it.
# pixwell_native_library DIR
pixwell_native_library() {
  local dir="$1"
  [ -f "$dir/CMakeCache.txt" ] || pixwell_build "$dir" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$dir" -j "$PIXWELL_JOBS" --target PixwellAPI PixwellFiles pixwell
}

# A Windows tier: cross-builds the tree DIR with the MinGW-w64 toolchain file
# TOOLCHAIN (under cmake/) and runs its suites under wine, the host
# scenario's digest checked against the native tree of tier 10:
# pixwell_windows_tier TOOLCHAIN DIR
pixwell_windows_tier() {
  local toolchain="$1" dir="$2"
  # Wine quietly, without a display; the prefix lives in the build folder.
  export WINEDEBUG=-all
  unset DISPLAY WAYLAND_DISPLAY
  pixwell_build "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PIXWELL_ROOT/cmake/$toolchain" \
    -DPIXWELL_BENCH=OFF -DPIXWELL_NATIVE_BUILD_DIR="$PIXWELL_ROOT/build/check-native"
  # Wine now and then crashes a program as it starts or exits when many run
  # at once (a test that only returns early was seen to die so); a test that
  # fails for a real reason fails on every try.
  pixwell_ctest "$dir" --repeat until-pass:3
}

# Sanitizer settings for every tier and script that runs instrumented
# programs: any report aborts the program that made it.
PIXWELL_ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
PIXWELL_UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
PIXWELL_TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
pixwell_sanitizer_env() {
  export ASAN_OPTIONS="$PIXWELL_ASAN_OPTIONS" UBSAN_OPTIONS="$PIXWELL_UBSAN_OPTIONS"
  export TSAN_OPTIONS="$PIXWELL_TSAN_OPTIONS"
}

# libFuzzer limits for every fuzz run: a slow input, a runaway allocation or
# a process that grows past 2 GiB is a finding.
PIXWELL_FUZZ_OPTIONS=(-timeout=20 -len_control=0 -rss_limit_mb=2048 -malloc_limit_mb=512
  -print_final_stats=1)

# CMake options of the fuzz trees: pixwell_fuzz_cmake_options [32]
pixwell_fuzz_cmake_options() {
  local options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXWELL_FUZZ=ON -DPIXWELL_TESTS=OFF
    -DPIXWELL_TOOLS=OFF -DPIXWELL_BENCH=OFF)
  if [ "${1:-}" = 32 ]; then
    options+=(-DCMAKE_TOOLCHAIN_FILE="$PIXWELL_ROOT/cmake/i386-linux-clang.cmake")
  else
    options+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
  printf '%s\n' "${options[@]}"
}

# The fuzz tiers: builds the targets in DIR, replays every committed input,
# then runs each target for SECONDS from a copy of its corpus, all targets at
# once. A crash, a sanitizer report, a leak, a timeout or an oversized
# allocation fails; the input is kept under DIR/findings/<target>/.
#   pixwell_fuzz_tier DIR SECONDS [cmake options...]
pixwell_fuzz_tier() {
  local dir="$1" seconds="$2"; shift 2
  pixwell_build "$dir" "$@"
  local targets=() corpus target
  for corpus in "$PIXWELL_ROOT"/fuzz/corpus/*/; do
    target="$(basename "$corpus")"
    if [ -x "$dir/fuzz/$target" ]; then
      targets+=("$target")
    fi
  done
  [ ${#targets[@]} -gt 0 ] || { echo "no fuzz target was built in $dir" >&2; return 1; }

  pixwell_sanitizer_env
  local pids=() i failed=0
  for target in "${targets[@]}"; do
    _pixwell_fuzz_one "$dir" "$target" "$seconds" > "$dir/$target.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!targets[@]}"; do
    if wait "${pids[$i]}"; then
      echo "fuzz ${targets[$i]}: $(grep -m1 -E 'stat::number_of_executed_units' "$dir/${targets[$i]}.log" || true)"
    else
      failed=1
      echo "--- fuzz ${targets[$i]} failed; log: $dir/${targets[$i]}.log"
      tail -n 60 "$dir/${targets[$i]}.log"
    fi
  done
  return "$failed"
}

# Replays run each input once; the short run then explores from a copy of the
# committed corpus, so the committed one is never changed here.
_pixwell_fuzz_one() {
  local dir="$1" target="$2" seconds="$3"
  local exe="$dir/fuzz/$target" work="$dir/work/$target" findings="$dir/findings/$target"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  cp "$PIXWELL_ROOT/fuzz/corpus/$target"/* "$work/"
  "$exe" -runs=0 -artifact_prefix="$findings/" "$PIXWELL_ROOT/fuzz/corpus/$target" &&
  "$exe" -max_total_time="$seconds" "${PIXWELL_FUZZ_OPTIONS[@]}" -artifact_prefix="$findings/" \
    "$work"
}

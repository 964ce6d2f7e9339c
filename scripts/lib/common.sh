# Shared by scripts/check, its tiers and the other scripts.
PIXWELL_ROOT="${PIXWELL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
PIXWELL_JOBS="${PIXWELL_JOBS:-$(nproc)}"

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
  cmake -S "$PIXWELL_ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$PIXWELL_JOBS"
}

# Runs a tree's CTest suite: pixwell_ctest DIR [ctest options...]
pixwell_ctest() {
  local dir="$1"; shift
  ctest --test-dir "$dir" -j "$PIXWELL_JOBS" --output-on-failure "$@"
}

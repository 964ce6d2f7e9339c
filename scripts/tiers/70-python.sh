#!/usr/bin/env bash
# The Python package against the library of this run: the native tree is
# installed into a fresh virtual environment (its lib/ is where the package
# looks first), the package is installed with pip from Debian's packages
# only, and its pytest suite runs, comparing with the installed tool.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
native="$PIXWELL_ROOT/build/check-native"
work="$PIXWELL_ROOT/build/check-python"
pixwell_native_library "$native"
rm -rf "$work"
# Debian's interpreter, whatever else is first on PATH.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
cmake --install "$native" --prefix "$work/venv" >/dev/null
# From a copy, so the build leaves nothing in the source tree.
mkdir -p "$work/src"
cp -r "$PIXWELL_ROOT/bindings/python/pyproject.toml" "$PIXWELL_ROOT/bindings/python/pixwell" \
  "$work/src/"
"$work/venv/bin/pip" install -q --no-index --no-build-isolation "$work/src"
cd "$work"
env -u PIXWELL_LIBRARY -u PIXWELL_FILES_LIBRARY PIXWELL_TOOL="$work/venv/bin/pixwell" \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider \
  -W ignore::DeprecationWarning "$PIXWELL_ROOT/bindings/python/tests"
# Again with Pillow reading and writing the files, as where the file
# library is not built.
env -u PIXWELL_LIBRARY PIXWELL_FILES_LIBRARY=pillow PIXWELL_TOOL="$work/venv/bin/pixwell" \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider \
  -W ignore::DeprecationWarning "$PIXWELL_ROOT/bindings/python/tests"

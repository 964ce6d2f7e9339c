#!/usr/bin/env bash
# The .NET binding with mono and NUnit 2.6 against the library of this run,
# installed into a scratch prefix and found on the library path by its
# DllImport name; the pixwell tool of the same prefix is the reference.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
native="$PIXWELL_ROOT/build/check-native"
work="$PIXWELL_ROOT/build/check-dotnet"
pixwell_native_library "$native"
rm -rf "$work"
mkdir -p "$work"
cmake --install "$native" --prefix "$work/prefix" >/dev/null
source_dir="$PIXWELL_ROOT/bindings/dotnet"
nunit=/usr/lib/cli/nunit.framework-2.6.3/nunit.framework.dll
# C# 7.2 at most: what .NET Framework's compilers and modern .NET both take.
mcs -langversion:7.2 -warnaserror -target:library -out:"$work/Pixwell.dll" \
  "$source_dir/PixwellApi.cs" "$source_dir/PixwellImage.cs" "$source_dir/PixwellFiles.cs" \
  "$source_dir/PixwellBinarize.cs" "$source_dir/PixwellClean.cs" "$source_dir/PixwellPage.cs"
# The export list goes into the tests, which compare the binding with it.
mcs -langversion:7.2 -warnaserror -target:library -r:"$work/Pixwell.dll" -r:"$nunit" \
  -resource:"$PIXWELL_ROOT/src/api/exports.list,exports.list" \
  -out:"$work/PixwellTests.dll" "$source_dir"/tests/*.cs
cd "$work"
libdir="$(dirname "$(find "$work/prefix" -name 'libPixwellAPI.so*' | head -n 1)")"
LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  PIXWELL_TOOL="$work/prefix/bin/pixwell" \
  nunit-console -nologo -noresult PixwellTests.dll
# The C# blocks of README.md and docs/, compiled and run against the same
# library (the other blocks run in tier 10).
/usr/bin/python3 "$PIXWELL_ROOT/tests/docs/docs_test.py" --source "$PIXWELL_ROOT" \
  --work "$work/docs" --dotnet "$work/Pixwell.dll" --prefix "$work/prefix"

// Test-only hook of the static library: runs every operation at a lower
// vector level than the processor's, so one machine tests every level.
// Not part of the shared library.
#pragma once

#include "common/cpu.h"

namespace pixwell {

// Installs the row kernels of `level` for the whole process. Returns false
// and changes nothing when the processor lacks that level. Not thread-safe:
// call it before any operation runs (the test main does).
bool forceVectorLevel(VectorLevel level);

}  // namespace pixwell

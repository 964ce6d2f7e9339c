// Test-only hook of the static library: runs every operation at a lower
// vector level than the processor's, so one machine tests every level.
// Not part of the shared library.
#pragma once

#include "common/cpu.h"

namespace pixwell {

// Fills every module's kernel table with the kernels of `level` for the
// whole process. Returns false and changes nothing when the processor lacks
// that level. Not thread-safe: call it before any operation runs (the test
// main does).
bool forceVectorLevel(VectorLevel level);

// Whether `table` (a module's installed kernel table) has joined the
// dispatch, and whether its init function set every entry at the level
// installed last (a table with an empty entry keeps its older kernels).
bool joinedDispatch(const void* table);
bool everyEntrySetWhenFilled(const void* table);

}  // namespace pixwell

/*
 * Rejects a level above the processor's, which rowKernelsFor would silently lower, before
 * replacing the shared table.
 */
#include "common/dispatch_testing.h"

#include "common/dispatch.h"

namespace pixwell {

bool forceVectorLevel(VectorLevel level) {
    if (level > processorVectorLevel()) {
        return false;
    }
    dispatch_detail::installedRowKernels() = rowKernelsFor(level);
    return true;
}

}  // namespace pixwell

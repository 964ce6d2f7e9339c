/*
 * Switches the joined tables to another vector level and reports, by table address, how their last
 * fill went.
 */
#include "common/dispatch_testing.h"

#include "common/dispatch.h"

namespace pixwell {
namespace {

const JoinedKernels* joinedOf(const void* table) {
    for (const JoinedKernels* joined = dispatch_detail::joinedTables(); joined != nullptr;
         joined = joined->next) {
        if (joined->table == table) {
            return joined;
        }
    }
    return nullptr;
}

}  // namespace

bool forceVectorLevel(VectorLevel level) {
    // Levels compare by enum value: on an avx2 processor, avx512 (3 > 2) is refused before
    // anything changes.
    if (level > processorVectorLevel()) {
        return false;
    }
    dispatch_detail::setInstalledVectorLevel(level);
    dispatch_detail::fillJoinedTables(level);
    return true;
}

bool joinedDispatch(const void* table) { return joinedOf(table) != nullptr; }

bool everyEntrySetWhenFilled(const void* table) {
    const JoinedKernels* joined = joinedOf(table);
    // A table that never joined also gives false.
    return joined != nullptr && joined->complete;
}

}  // namespace pixwell

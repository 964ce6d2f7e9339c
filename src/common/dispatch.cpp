/*
 * Links the kernel tables into a list through their own `next` fields and fills each for the
 * installed level as it joins.
 */
#include "common/dispatch.h"

namespace pixwell {
namespace {

// Constant-initialised, so tables may join from any object's initialiser
// in any order.
constinit JoinedKernels* firstJoined = nullptr;
constinit bool levelForced = false;
constinit VectorLevel forcedLevel = VectorLevel::scalar;

bool fillOne(JoinedKernels& joined, VectorLevel level) {
    joined.complete = joined.fill(joined.table, level);
    return joined.complete;
}

}  // namespace

namespace dispatch_detail {

JoinedKernels* joinedTables() { return firstJoined; }

void fillJoinedTables(VectorLevel level) {
    for (JoinedKernels* joined = firstJoined; joined != nullptr; joined = joined->next) {
        fillOne(*joined, level);
    }
}

void setInstalledVectorLevel(VectorLevel level) {
    // Only records the level, for tables that join later; those already joined change when
    // fillJoinedTables runs.
    levelForced = true;
    forcedLevel = level;
}

}  // namespace dispatch_detail

bool joinDispatch(JoinedKernels& joined) {
    // A table joined twice would close the list into a loop, and fillJoinedTables would never end.
    joined.next = firstJoined;
    firstJoined = &joined;
    return fillOne(joined, installedVectorLevel());
}

VectorLevel installedVectorLevel() {
    return levelForced ? forcedLevel : processorVectorLevel();
}

}  // namespace pixwell

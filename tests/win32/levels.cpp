// The static twin's level switch, as the scenario host sees it: the levels
// this processor has, best first, each of which the test hook can install.
#include "levels.h"

#include "common/cpu.h"
#include "common/dispatch_testing.h"

namespace host {

std::vector<const char*> forcibleLevels() {
    std::vector<const char*> names;
    const int32_t best = static_cast<int32_t>(pixwell::processorVectorLevel());
    for (int32_t level = best; level >= 0; --level) {
        names.push_back(pixwell::vectorLevelName(static_cast<pixwell::VectorLevel>(level)));
    }
    return names;
}

bool forceLevel(const char* name) {
    pixwell::VectorLevel level;
    return pixwell::vectorLevelNamed(name, &level) && pixwell::forceVectorLevel(level);
}

}  // namespace host

// The static twin's level switch, as the scenario host sees it. The library
// has no way yet to hold its kernels to a lower level, so no level can be
// forced: the list is empty and the scenario runs at the best level only.
// Once the kernel table has such a test hook, list its levels here and call
// it from forceLevel; the digest comparison then runs each level.
#include "levels.h"

namespace host {

std::vector<const char*> forcibleLevels() {
    return {};
}

bool forceLevel(const char* /*name*/) {
    return false;
}

}  // namespace host

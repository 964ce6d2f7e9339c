// Vector levels of the static twin that the scenario can be run at. The
// shared library always takes the best level the processor has; the static
// twin can be held to a lower one, so the digest covers every code path.
#pragma once

#include <vector>

namespace host {

// The level names that forceLevel accepts, best first.
std::vector<const char*> forcibleLevels();

// Makes every later call of the static twin use the named level; false for
// a name that is not in forcibleLevels().
bool forceLevel(const char* name);

}  // namespace host

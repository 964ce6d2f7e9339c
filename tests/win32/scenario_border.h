// The tolerant border's part of the scenario, in a digest of its own that
// the scenario takes in as one value.
#pragma once

#include <cstdint>

#include "exports.h"

namespace host {

uint64_t borderScenarioDigest(const Library& library);

}  // namespace host

// The zero-filled blocks that the conversions hand over to the host, which
// releases them itself (GlobalFree on Windows, free elsewhere).
#pragma once

#include <cstdint>

namespace pixwell {

// A zero-filled block of `bytes` bytes (at least 1), or nullptr. It does
// not come from allocateBytes: the host, not the library, releases it.
uint8_t* allocateHostBlock(uint32_t bytes);

}  // namespace pixwell

// The zero-filled blocks that the conversions hand over to the host, which
// releases them itself (GlobalFree on Windows, free elsewhere).
#pragma once

#include <cstdint>

#include "convert/strides.h"

namespace pixwell {

// A zero-filled block of `bytes` bytes (at least 1), or nullptr. It does
// not come from allocateBytes: the host, not the library, releases it.
uint8_t* allocateHostBlock(uint32_t bytes);

// The host block for `height` rows of `rowStride` bytes, or nullptr when
// its size does not fit in 32 bits or it cannot be had.
inline uint8_t* allocateHostRows(uint64_t rowStride, int32_t height) {
    if (!blockFitsIn32Bits(rowStride, height)) {
        return nullptr;
    }
    return allocateHostBlock(static_cast<uint32_t>(rowStride * static_cast<uint64_t>(height)));
}

}  // namespace pixwell

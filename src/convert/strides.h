// Row strides and size limits shared by the three conversions.
#pragma once

#include <cstdint>

namespace pixwell {

// Bytes per 8-bit gray row: width rounded up to a multiple of 4.
// Computed in 64 bits so the largest widths cannot wrap.
inline uint64_t grayStride(int32_t width) {
    return (static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
}

// Bytes per 1-bit row: ceil(width / 8) rounded up to a multiple of 4.
inline uint64_t bitStride(int32_t width) {
    const uint64_t packedBytes = (static_cast<uint64_t>(width) + 7) >> 3;
    return (packedBytes + 3) & ~uint64_t{3};
}

// Block sizes are 32-bit quantities on the 32-bit host: a block whose byte
// count does not fit would be allocated short and written past its end.
// rowStride < 2^32 and height < 2^31, so the product cannot wrap.
inline bool blockFitsIn32Bits(uint64_t rowStride, int32_t height) {
    return rowStride * static_cast<uint64_t>(height) <= UINT32_MAX;
}

// The argument checks common to the three conversions.
inline bool conversionArgumentsValid(int32_t width, int32_t height, int32_t stride,
                                     int32_t bytesPerPixel, const uint8_t* pixels) {
    return width >= 1 && height >= 1 && stride >= 1 && bytesPerPixel >= 1 && pixels != nullptr;
}

}  // namespace pixwell

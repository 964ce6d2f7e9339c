#include <cstddef>

#include "common/alloc.h"
#include "convert/convert.h"
#include "convert/host_block.h"
#include "convert/strides.h"

namespace pixwell {

uint8_t* convert24bppTo1bpp(int32_t width, int32_t height, int32_t stride,
                            int32_t bytesPerPixel, const uint8_t* pixels) {
    if (!conversionArgumentsValid(width, height, stride, bytesPerPixel, pixels)) {
        return nullptr;
    }
    const uint64_t grayRowStride = grayStride(width);
    const uint64_t bitRowStride = bitStride(width);
    // A bit row is never wider than a gray row, so the gray rows decide.
    if (!blockFitsIn32Bits(grayRowStride, height)) {
        return nullptr;
    }
    // The caller's color rows are only read: the diffusion accumulates in
    // working gray rows laid out exactly as the 8-bit result would be, so
    // one call gives the same bits as the two conversions in turn.
    uint8_t* gray = static_cast<uint8_t*>(
        allocateBytes(static_cast<size_t>(grayRowStride * static_cast<uint64_t>(height))));
    if (gray == nullptr) {
        return nullptr;
    }
    uint8_t* block = allocateHostBlock(static_cast<uint32_t>(bitRowStride * height));
    if (block != nullptr) {
        grayRows(width, height, stride, pixels, grayRowStride, gray);
        diffuseRows(width, height, static_cast<int64_t>(grayRowStride), gray, bitRowStride, block);
    }
    releaseBytes(gray);
    return block;
}

}  // namespace pixwell

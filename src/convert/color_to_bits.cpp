#include <cstddef>
#include <utility>

#include "common/alloc.h"
#include "common/dispatch.h"
#include "convert/convert.h"
#include "convert/host_block.h"
#include "convert/strides.h"

namespace pixwell {
namespace {

// Each color row is reached one stride from the row before (see grayRows).
void diffuseColorRows(int32_t width, int32_t height, int32_t stride, const uint8_t* pixels,
                       uint8_t* row, uint8_t* below, uint64_t bitRowStride, uint8_t* bits) {
    const auto rowToGray = rowKernels().grayRow;
    const uint8_t* sourceRow = pixels;
    rowToGray(sourceRow, width, row);
    uint8_t* bitRow = bits;
    for (int32_t y = 0; y < height; ++y) {
        const bool last = y + 1 == height;
        if (!last) {
            sourceRow += stride;
            rowToGray(sourceRow, width, below);
        }
        diffuseRow(width, row, last ? nullptr : below, bitRow);
        if (!last) {
            std::swap(row, below);
            bitRow += static_cast<size_t>(bitRowStride);  // the block fits in 32 bits
        }
    }
}

}  // namespace

uint8_t* convert24bppTo1bpp(int32_t width, int32_t height, int32_t stride,
                            int32_t bytesPerPixel, const uint8_t* pixels) {
    if (!conversionArgumentsValid(width, height, stride, bytesPerPixel, pixels)) {
        return nullptr;
    }
    const uint64_t grayRowStride = grayStride(width);
    const uint64_t bitRowStride = bitStride(width);
    // The limit of the gray result, as for the two conversions in turn; a
    // bit row is never wider than a gray row.
    if (!blockFitsIn32Bits(grayRowStride, height)) {
        return nullptr;
    }
    // The caller's color rows are only read: the diffusion accumulates in
    // working gray rows, each made just before the row above it hands its
    // shares down, so one call gives the same bits as the two conversions in
    // turn. Two rows are all it holds at a time.
    const size_t rowBytes = static_cast<size_t>(grayRowStride);
    uint8_t* gray = static_cast<uint8_t*>(allocateBytes(2 * rowBytes));
    if (gray == nullptr) {
        return nullptr;
    }
    uint8_t* block = allocateHostBlock(static_cast<uint32_t>(bitRowStride * height));
    if (block != nullptr) {
        diffuseColorRows(width, height, stride, pixels, gray, gray + rowBytes, bitRowStride,
                          block);
    }
    releaseBytes(gray);
    return block;
}

}  // namespace pixwell

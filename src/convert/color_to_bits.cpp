#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/alloc.h"
#include "convert/convert.h"
#include "convert/host_block.h"
#include "convert/kernels.h"
#include "convert/strides.h"

namespace pixwell {
namespace {

// Each color row is reached one stride from the row before (see grayRows).
// Rows are diffused two at a time, the first of a pair holding the shares
// of the row above it, the second and the one after it fresh gray.
void diffuseColorRows(int32_t width, int32_t height, int32_t stride, const uint8_t* pixels,
                      uint8_t* gray[3], uint64_t bitRowStride, uint8_t* bits) {
    const auto rowToGray = convertKernels().grayRow;
    const size_t bitStep = static_cast<size_t>(bitRowStride);  // the block fits in 32 bits
    const uint8_t* sourceRow = pixels;
    uint8_t* row = gray[0];
    uint8_t* next = gray[1];
    uint8_t* belowNext = gray[2];
    rowToGray(sourceRow, width, row);
    uint8_t* bitRow = bits;
    int32_t y = 0;
    for (; y + 1 < height; y += 2) {
        sourceRow += stride;
        rowToGray(sourceRow, width, next);
        const bool last = y + 2 == height;
        if (!last) {
            sourceRow += stride;
            rowToGray(sourceRow, width, belowNext);
        }
        uint8_t* nextBits = bitRow + bitStep;
        diffuseRowPair(width, row, next, last ? nullptr : belowNext, bitRow, nextBits);
        if (!last) {
            std::swap(row, belowNext);
            bitRow = nextBits + bitStep;
        }
    }
    if (y < height) {
        diffuseRow(width, row, nullptr, bitRow);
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
    if (!blockFitsIn32Bits(grayRowStride, height) || grayRowStride > SIZE_MAX / 3) {
        return nullptr;  // the second: three working rows past a 32-bit address space
    }
    // The caller's color rows are only read: the diffusion accumulates in
    // working gray rows, each made just before the row above it hands its
    // shares down, so one call gives the same bits as the two conversions in
    // turn. Three rows are all it holds at a time.
    const size_t rowBytes = static_cast<size_t>(grayRowStride);
    uint8_t* grayRows = static_cast<uint8_t*>(allocateBytes(3 * rowBytes));
    if (grayRows == nullptr) {
        return nullptr;
    }
    uint8_t* block = allocateHostBlock(static_cast<uint32_t>(bitRowStride * height));
    if (block != nullptr) {
        uint8_t* gray[3] = {grayRows, grayRows + rowBytes, grayRows + 2 * rowBytes};
        diffuseColorRows(width, height, stride, pixels, gray, bitRowStride, block);
    }
    releaseBytes(grayRows);
    return block;
}

}  // namespace pixwell

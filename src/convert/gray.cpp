#include <cstddef>

#include "convert/convert.h"
#include "convert/host_block.h"
#include "convert/kernels.h"
#include "convert/strides.h"

namespace pixwell {

void grayRow(const uint8_t* source, int32_t width, uint8_t* gray) {
    const uint8_t* pixel = source;
    for (int32_t x = 0; x < width; ++x, pixel += 3) {
        // Equal weights, so the color order of the three bytes is irrelevant.
        gray[x] = static_cast<uint8_t>((pixel[0] + pixel[1] + pixel[2]) / 3);
    }
}

void grayRows(int32_t width, int32_t height, int64_t sourceStride, const uint8_t* source,
              uint64_t grayRowStride, uint8_t* gray) {
    const auto rowToGray = convertKernels().grayRow;
    // Each row is reached one stride from the row before, and only rows that
    // exist: in a 32-bit process the source may pass 2 GiB, where y strides
    // from the first row no longer fit a pointer offset.
    const uint8_t* sourceRow = source;
    uint8_t* targetRow = gray;
    for (int32_t y = 0; y < height; ++y) {
        if (y > 0) {
            sourceRow += sourceStride;
            targetRow += static_cast<size_t>(grayRowStride);  // the block fits in 32 bits
        }
        rowToGray(sourceRow, width, targetRow);
    }
}

uint8_t* convert24bppTo8bpp(int32_t width, int32_t height, int32_t stride,
                            int32_t bytesPerPixel, const uint8_t* pixels) {
    if (!conversionArgumentsValid(width, height, stride, bytesPerPixel, pixels)) {
        return nullptr;
    }
    const uint64_t rowStride = grayStride(width);
    // The block is zero-filled, so computing straight into it leaves the
    // row padding at 0 without a separate working buffer.
    uint8_t* block = allocateHostRows(rowStride, height);
    if (block == nullptr) {
        return nullptr;
    }
    grayRows(width, height, stride, pixels, rowStride, block);
    return block;
}

}  // namespace pixwell

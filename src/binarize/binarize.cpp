#include "binarize/binarize.h"

#include <cstddef>

#include "PixwellAPI.h"
#include "binarize/adaptive_rows.h"
#include "binarize/kernels.h"
#include "common/alloc.h"
#include "convert/convert.h"
#include "convert/host_block.h"
#include "convert/strides.h"

namespace pixwell {
namespace {

struct Method {
    int32_t method;
    int32_t threshold;
    int32_t window;
    float strength;
};

// What each method needs; a parameter the method does not use is not looked
// at. The adaptive method takes `threshold` as its range.
bool methodValid(const Method& choice) {
    switch (choice.method) {
    case PIXWELL_THRESHOLD_FIXED:
        return choice.threshold >= 0 && choice.threshold <= 255;
    case PIXWELL_THRESHOLD_OTSU:
    case PIXWELL_THRESHOLD_LOCAL:
        return true;
    case PIXWELL_THRESHOLD_ADAPTIVE:
        // NaN fails both comparisons.
        return choice.window >= kSmallestWindow && choice.window <= kLargestWindow &&
               choice.window % 2 == 1 && choice.strength >= 0.0f && choice.strength <= 1.0f &&
               choice.threshold >= 0 && choice.threshold <= 255;
    default:
        return false;
    }
}

// The bytes a method works on beside the block and the gray rows: five rows
// of 32-bit values for the adaptive method, two planes and three rows of them
// for the local one. Like the block, they must fit in 32 bits: a row of 2^31
// pixels would otherwise ask for tens of GiB, which a 64-bit system grants
// and then cannot provide.
bool workingMemoryFitsIn32Bits(const Method& choice, int32_t width, int32_t height) {
    const uint64_t columns = static_cast<uint64_t>(width);
    uint64_t values = 0;
    if (choice.method == PIXWELL_THRESHOLD_ADAPTIVE) {
        values = 5 * columns;
    } else if (choice.method == PIXWELL_THRESHOLD_LOCAL) {
        // Under 2^31 x 2^31 x 2, so no wrap in 64 bits.
        values = 2 * columns * static_cast<uint64_t>(height) + 3 * columns + 2 * (kLocalBoxWidth / 2);
    }
    return values <= UINT32_MAX / sizeof(int32_t);
}

// The counts of every value in the rows. Runs of rows are counted in 32 bits
// (eight tables, so neighboring equal values do not wait on one counter) and
// added to the 64-bit totals before a run could pass 2^32 - 1 pixels.
constexpr int32_t kTables = 8;

void countValues(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                 uint64_t histogram[256]) {
    uint32_t counts[kTables][256] = {};
    uint64_t pending = 0;
    auto flush = [&]() {
        for (int32_t value = 0; value < 256; ++value) {
            for (int32_t table = 0; table < kTables; ++table) {
                histogram[value] += counts[table][value];
                counts[table][value] = 0;
            }
        }
        pending = 0;
    };
    const uint8_t* row = rows;
    for (int32_t y = 0; y < height; ++y) {
        if (y > 0) {
            row += rowStride;
        }
        if (pending + static_cast<uint64_t>(width) > UINT32_MAX) {
            flush();
        }
        // Eight values a step, one to a table.
        int32_t x = 0;
        for (; x <= width - 8; x += 8) {
            for (int32_t lane = 0; lane < 8; ++lane) {
                ++counts[lane % kTables][row[x + lane]];
            }
        }
        for (; x < width; ++x) {
            ++counts[0][row[x]];
        }
        pending += static_cast<uint64_t>(width);
    }
    flush();
}

void thresholdRows(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                   int32_t threshold, uint64_t bitRowStride, uint8_t* bits) {
    const auto rowToBits = binarizeKernels().thresholdRow;
    // Rows are reached one stride from the row before (see grayRows).
    const uint8_t* row = rows;
    uint8_t* bitRow = bits;
    for (int32_t y = 0; y < height; ++y) {
        if (y > 0) {
            row += rowStride;
            bitRow += static_cast<size_t>(bitRowStride);  // the block fits in 32 bits
        }
        rowToBits(row, width, threshold, bitRow);
    }
}

// The bits of checked 8-bit rows, or nullptr when memory runs out.
uint8_t* binarizeRows(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                      const Method& choice) {
    const uint64_t bitRowStride = bitStride(width);
    if (choice.method == PIXWELL_THRESHOLD_ADAPTIVE) {
        return binarizeAdaptive(width, height, rowStride, rows, choice.window,
                                static_cast<double>(choice.strength), choice.threshold,
                                bitRowStride);
    }
    int32_t threshold = choice.threshold;
    bool faintInk = false;
    if (choice.method == PIXWELL_THRESHOLD_OTSU || choice.method == PIXWELL_THRESHOLD_LOCAL) {
        uint64_t histogram[256] = {};
        countValues(width, height, rowStride, rows, histogram);
        threshold = otsuThreshold(histogram);
        // The light values' mean within kLocalHaloReach of the threshold,
        // in exact integers: sum <= (threshold + reach) count.
        uint64_t lightCount = 0;
        uint64_t lightSum = 0;
        for (int32_t value = threshold + 1; value < 256; ++value) {
            lightCount += histogram[value];
            lightSum += histogram[value] * static_cast<uint64_t>(value);
        }
        faintInk = lightCount > 0 &&
                   lightSum <= static_cast<uint64_t>(threshold + kLocalHaloReach) * lightCount;
    }
    if (choice.method == PIXWELL_THRESHOLD_LOCAL && faintInk) {
        return binarizeLocal(width, height, rowStride, rows, threshold, bitRowStride);
    }
    uint8_t* block = allocateHostRows(bitRowStride, height);
    if (block == nullptr) {
        return nullptr;
    }
    thresholdRows(width, height, rowStride, rows, threshold, bitRowStride, block);
    return block;
}

}  // namespace

uint8_t* binarize8bppTo1bpp(int32_t width, int32_t height, int32_t stride, int32_t bytesPerPixel,
                            const uint8_t* pixels, int32_t method, int32_t threshold,
                            int32_t window, float strength) {
    const Method choice{method, threshold, window, strength};
    if (!conversionArgumentsValid(width, height, stride, bytesPerPixel, pixels) ||
        !methodValid(choice) || !blockFitsIn32Bits(bitStride(width), height) ||
        !workingMemoryFitsIn32Bits(choice, width, height)) {
        return nullptr;
    }
    return binarizeRows(width, height, stride, pixels, choice);
}

uint8_t* binarize24bppTo1bpp(int32_t width, int32_t height, int32_t stride,
                             int32_t bytesPerPixel, const uint8_t* pixels, int32_t method,
                             int32_t threshold, int32_t window, float strength) {
    const Method choice{method, threshold, window, strength};
    const uint64_t grayRowStride = grayStride(width);
    // The gray rows are a working buffer of their own, so their size is
    // limited as the gray conversion's block is; a bit row is never wider.
    if (!conversionArgumentsValid(width, height, stride, bytesPerPixel, pixels) ||
        !methodValid(choice) || !blockFitsIn32Bits(grayRowStride, height) ||
        !workingMemoryFitsIn32Bits(choice, width, height)) {
        return nullptr;
    }
    const size_t grayBytes = static_cast<size_t>(grayRowStride * static_cast<uint64_t>(height));
    uint8_t* gray = static_cast<uint8_t*>(allocateBytes(grayBytes));
    if (gray == nullptr) {
        return nullptr;
    }
    // The gray rule of ConvertBmp24bpp_to_8bpp, so both sources agree.
    grayRows(width, height, stride, pixels, grayRowStride, gray);
    uint8_t* block = binarizeRows(width, height, static_cast<int64_t>(grayRowStride), gray, choice);
    releaseBytes(gray);
    return block;
}

}  // namespace pixwell

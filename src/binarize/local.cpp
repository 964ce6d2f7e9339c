// Otsu's threshold with a local check: a pixel below the page's threshold
// is ink only when it is also clearly darker than its neighborhood. The
// halo a blur leaves around faint strokes and the noise on the paper stay
// light, where one threshold for the page counts them as ink.
#include <algorithm>
#include <cstddef>

#include "binarize/binarize.h"
#include "common/alloc.h"
#include "convert/host_block.h"

namespace pixwell {
namespace {

constexpr int32_t kReach = kLocalBoxWidth / 2;

// Sums of kLocalBoxWidth values around each position, positions beyond the
// ends repeating the end value; `padded` holds count + 2 * kReach values.
void boxSums(const int32_t* in, int32_t count, int32_t* padded, int32_t* out) {
    for (int32_t i = 0; i < count + 2 * kReach; ++i) {
        padded[i] = in[std::clamp(i - kReach, 0, count - 1)];
    }
    int32_t sum = 0;
    for (int32_t i = 0; i < 2 * kReach; ++i) sum += padded[i];
    for (int32_t i = 0; i < count; ++i) {
        sum += padded[i + 2 * kReach];
        out[i] = sum;
        sum -= padded[i];
    }
}

// The same down the columns, row by row: row y of `out` is row y - 1 plus
// row y + kReach of `in` less row y - kReach - 1 (rows clamped to the picture).
void boxSumsDown(const int32_t* in, int32_t width, int32_t height, int32_t* out) {
    auto rowOf = [&](int32_t y) { return in + int64_t{std::clamp(y, 0, height - 1)} * width; };
    std::fill(out, out + width, 0);
    for (int32_t d = -kReach; d <= kReach; ++d) {
        const int32_t* const from = rowOf(d);
        for (int32_t x = 0; x < width; ++x) out[x] += from[x];
    }
    for (int32_t y = 1; y < height; ++y) {
        const int32_t* const above = out + int64_t{y - 1} * width;
        const int32_t* const entering = rowOf(y + kReach);
        const int32_t* const leaving = rowOf(y - kReach - 1);
        int32_t* const row = out + int64_t{y} * width;
        for (int32_t x = 0; x < width; ++x) row[x] = above[x] + entering[x] - leaving[x];
    }
}

}  // namespace

uint8_t* binarizeLocal(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                       int32_t threshold, uint64_t bitRowStride) {
    const uint64_t count = uint64_t(width) * uint64_t(height);
    int32_t* const first = allocateValues(count);
    int32_t* const second = allocateValues(count);
    int32_t* const line = allocateValues(3 * uint64_t(width) + 2 * kReach);
    uint8_t* const block =
        first == nullptr || second == nullptr || line == nullptr
            ? nullptr
            : allocateHostRows(bitRowStride, height);
    if (block == nullptr) {
        releaseBytes(first);
        releaseBytes(second);
        releaseBytes(line);
        return nullptr;
    }
    // Three box passes along each row, then three down the columns.
    int32_t* const values = line;
    int32_t* const sums = line + width;
    int32_t* const padded = line + 2 * int64_t{width};
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* const row = rows + y * rowStride;
        for (int32_t x = 0; x < width; ++x) values[x] = row[x];
        boxSums(values, width, padded, sums);
        boxSums(sums, width, padded, values);
        boxSums(values, width, padded, first + int64_t{y} * width);
    }
    boxSumsDown(first, width, height, second);
    boxSumsDown(second, width, height, first);
    boxSumsDown(first, width, height, second);
    releaseBytes(first);
    releaseBytes(line);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* const row = rows + y * rowStride;
        const int32_t* const local = second + int64_t{y} * width;
        uint8_t* const bits = block + size_t(uint64_t(y) * bitRowStride);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t value = row[x];
            // Inside a broad dark area (a bold stroke, a picture) the
            // neighborhood is below the threshold too: the threshold decides.
            const bool dark = value <= threshold &&
                              ((value + kLocalMargin) * kLocalBoxTotal <= local[x] ||
                               int64_t{local[x]} * 4 <= int64_t{threshold} * 3 * kLocalBoxTotal);
            if (!dark) bits[x >> 3] = uint8_t(bits[x >> 3] | (0x80u >> (x & 7)));
        }
    }
    releaseBytes(second);
    return block;
}

}  // namespace pixwell

// The sharpening row kernels of the vector level in use (the suite runs at
// every level) give the scalar kernel's values to the last bit, frame
// columns and tails included.
#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/dispatch.h"
#include "filters/sharpen.h"
#include "support/level_kernel.h"

namespace {

using pixwell::SharpenWeights;

// Samples of loaded pictures (0..255) and arbitrary 32-bit values, whose
// products and sums wrap; weights of ordinary strengths and huge ones.
struct Case {
    bool fullRangeSamples;
    SharpenWeights weights;
};

const Case kCases[] = {
    {false, {5 * 1024, 1024}},
    {false, {1024 + 409, 102}},
    {false, {0, -256}},
    {true, {3 * 1024, 512}},
    {true, {INT32_MIN, INT32_MIN}},
    {true, {2147000000, -2147000000}},
};

std::vector<int32_t> randomValues(std::mt19937& random, size_t count, bool fullRange) {
    std::uniform_int_distribution<int32_t> byte(0, 255);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::vector<int32_t> values(count);
    for (int32_t& value : values) {
        value = fullRange ? any(random) : byte(random);
    }
    return values;
}

TEST(SimdSharpen, Sharpen5RowVariantsMatchScalarBitForBit) {
    std::mt19937 random(5);
    // The table's row kernel and its streaming twin, both at this run's level.
    const std::pair<const char*, decltype(support::levelKernel(&pixwell::RowKernels::sharpen5Row))>
        variants[] = {{"stores", support::levelKernel(&pixwell::RowKernels::sharpen5Row)},
                      {"streaming stores",
                       support::levelKernel(&pixwell::RowKernels::sharpen5RowStreaming)}};
    for (const auto& [stores, variant] : variants) {
        SCOPED_TRACE(std::string(variant.name) + ", " + stores);
        for (const Case& c : kCases) {
            // Widths from the smallest interior up past two vectors and a tail.
            for (int32_t width = 3; width <= 3 + 2 * 8 + 7; ++width) {
                const std::vector<int32_t> rows =
                    randomValues(random, 3 * static_cast<size_t>(width), c.fullRangeSamples);
                // Outputs start from a marker, so a write to the frame columns shows.
                std::vector<int32_t> expected(width, -7);
                pixwell::sharpen5Row(c.weights, rows.data(), rows.data() + width,
                                     rows.data() + 2 * width, expected.data(), width);
                // Every start of the output row within a 64-byte line, as
                // aligned stores begin at the first line boundary.
                alignas(64) int32_t line[16 + 3 + 2 * 8 + 7];
                for (int32_t offset = 0; offset < 16; ++offset) {
                    std::fill(std::begin(line), std::end(line), -7);
                    variant.kernel(c.weights, rows.data(), rows.data() + width,
                                   rows.data() + 2 * width, line + offset, width);
                    const std::vector<int32_t> actual(line + offset, line + offset + width);
                    ASSERT_EQ(expected, actual) << "width " << width << ", offset " << offset;
                    ASSERT_TRUE(std::all_of(line + offset + width, std::end(line),
                                            [](int32_t value) { return value == -7; }));
                }
            }
        }
    }
}

TEST(SimdSharpen, Sharpen9RowVariantsMatchScalarBitForBit) {
    std::mt19937 random(9);
    const auto variant = support::levelKernel(&pixwell::RowKernels::sharpen9Row);
    SCOPED_TRACE(variant.name);
    for (const Case& c : kCases) {
        for (int32_t width = 3; width <= 3 + 2 * 8 + 7; ++width) {
            // Three rows of three-sums (arbitrary values: they wrap) and
            // the row that is sharpened in place.
            const std::vector<int32_t> sums =
                randomValues(random, 3 * static_cast<size_t>(width), true);
            const std::vector<int32_t> row =
                randomValues(random, static_cast<size_t>(width), c.fullRangeSamples);
            std::vector<int32_t> expected(row), actual(row);
            pixwell::sharpen9Row(c.weights, sums.data(), sums.data() + width,
                                 sums.data() + 2 * width, expected.data(), width);
            variant.kernel(c.weights, sums.data(), sums.data() + width,
                           sums.data() + 2 * width, actual.data(), width);
            ASSERT_EQ(expected, actual) << "width " << width;
        }
    }
}

}  // namespace

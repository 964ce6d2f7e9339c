// The sharpening row kernels of the vector level in use (the suite runs at
// every level) give the scalar kernel's values to the last bit, frame
// columns and tails included.
#include <random>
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
    const auto variant = support::levelKernel(&pixwell::RowKernels::sharpen5Row);
    SCOPED_TRACE(variant.name);
    for (const Case& c : kCases) {
        // Widths from the smallest interior up past two vectors and a tail.
        for (int32_t width = 3; width <= 3 + 2 * 8 + 7; ++width) {
            const std::vector<int32_t> rows =
                randomValues(random, 3 * static_cast<size_t>(width), c.fullRangeSamples);
            // Outputs start from a marker, so a write to the frame columns shows.
            std::vector<int32_t> expected(width, -7), actual(width, -7);
            pixwell::sharpen5Row(c.weights, rows.data(), rows.data() + width,
                                 rows.data() + 2 * width, expected.data(), width);
            variant.kernel(c.weights, rows.data(), rows.data() + width,
                           rows.data() + 2 * width, actual.data(), width);
            ASSERT_EQ(expected, actual) << "width " << width;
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

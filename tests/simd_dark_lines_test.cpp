// The dark-pixel counts of the vector level in use (the suite runs at every
// level) equal the scalar counts: values around every limit and far outside
// 0..255, every channel count, widths up to past two vectors.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "border/dark_lines.h"
#include "common/dispatch.h"
#include "support/level_kernel.h"

namespace {

TEST(SimdDarkLines, CountsAndColumnSumsMatchScalar) {
    const auto count = support::levelKernel(&pixwell::RowKernels::countDarkPixels);
    const auto add = support::levelKernel(&pixwell::RowKernels::addDarkPixels);
    std::mt19937 random(18);
    std::uniform_int_distribution<int32_t> near(-20, 275);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int32_t channels = 1; channels <= 3; ++channels) {
        for (int32_t threshold : {0, 1, 64, 128, 254, 255}) {
            for (int32_t width = 0; width <= 2 * 8 + 7; ++width) {
                std::vector<int32_t> planes[3];
                for (auto& plane : planes) {
                    plane.resize(width);
                    for (int32_t& value : plane) value = random() % 8 == 0 ? any(random) : near(random);
                }
                const pixwell::DarkRowSource row{
                    {planes[0].data(), planes[1].data(), planes[2].data()},
                    channels,
                    threshold * channels};
                EXPECT_EQ(count.kernel(row, width), pixwell::countDarkPixels(row, width))
                    << count.name << " width " << width;
                // A sentinel after the counts shows any write past them.
                std::vector<int32_t> expected(width + 8, 5), actual(expected);
                pixwell::addDarkPixels(row, width, expected.data());
                add.kernel(row, width, actual.data());
                EXPECT_EQ(expected, actual) << add.name << " width " << width;
            }
        }
    }
}

}  // namespace

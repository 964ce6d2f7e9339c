// The dark-pixel counts of the vector level in use (the suite runs at every
// level) equal the scalar counts: values around every limit and far outside
// 0..255, every channel count, widths up to past two vectors.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "border/kernels.h"
#include "support/level_kernel.h"

namespace {

TEST(SimdDarkLines, CountsAndColumnSumsMatchScalar) {
    const auto count = support::levelKernel(pixwell::borderKernels().countDarkPixels);
    const auto add = support::levelKernel(pixwell::borderKernels().addDarkPixels);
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

// The narrow kernels of the level in use count what the scalar code counts
// on the same bytes, and what the wide kernels count on the same values:
// every limit a threshold gives, widths past two vectors of sixteen, and a
// row long enough to fill 16-bit lane counters many times over.
TEST(SimdDarkLines, ByteCountsMatchScalarAndTheWideForm) {
    const auto count = support::levelKernel(pixwell::borderKernels().countDarkBytes);
    const auto add = support::levelKernel(pixwell::borderKernels().addDarkBytes);
    const auto wideCount = support::levelKernel(pixwell::borderKernels().countDarkPixels);
    std::mt19937 random(19);
    for (int32_t channels = 1; channels <= 3; ++channels) {
        for (int32_t threshold : {0, 1, 64, 128, 200, 254, 255}) {
            for (int32_t width = 0; width <= 2 * 16 + 15; ++width) {
                std::vector<uint8_t> bytes[3];
                std::vector<int32_t> values[3];
                for (int k = 0; k < 3; ++k) {
                    for (int32_t i = 0; i < width; ++i) {
                        // Near the threshold half of the time, anywhere in 0..255 otherwise.
                        const int32_t aroundThreshold =
                            threshold - 2 + static_cast<int32_t>(random() % 5);
                        const int32_t value = random() % 2 ? static_cast<int32_t>(random() % 256)
                                                           : std::clamp(aroundThreshold, 0, 255);
                        bytes[k].push_back(static_cast<uint8_t>(value));
                        values[k].push_back(value);
                    }
                }
                const int32_t limit = threshold * channels;
                const pixwell::DarkByteRowSource row{
                    {bytes[0].data(), bytes[1].data(), bytes[2].data()}, channels, limit};
                const pixwell::DarkRowSource wideRow{
                    {values[0].data(), values[1].data(), values[2].data()}, channels, limit};
                const int32_t expected = pixwell::countDarkBytes(row, width);
                EXPECT_EQ(expected, pixwell::countDarkPixels(wideRow, width));
                EXPECT_EQ(count.kernel(row, width), expected) << count.name << " width " << width;
                EXPECT_EQ(wideCount.kernel(wideRow, width), expected);
                std::vector<int32_t> sums(width + 16, 3), actual(sums), wide(sums);
                pixwell::addDarkBytes(row, width, sums.data());
                add.kernel(row, width, actual.data());
                pixwell::addDarkPixels(wideRow, width, wide.data());
                EXPECT_EQ(sums, actual) << add.name << " width " << width;
                EXPECT_EQ(sums, wide) << "width " << width;
            }
        }
    }
    const int32_t length = 16 * 40000 + 9;
    std::vector<uint8_t> dark(length, 10);
    dark[length - 1] = 200;
    const pixwell::DarkByteRowSource row{{dark.data(), dark.data(), dark.data()}, 1, 128};
    EXPECT_EQ(count.kernel(row, length), length - 1) << count.name;
}

}  // namespace

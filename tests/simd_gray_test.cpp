// The gray rows of the vector level in use (the suite runs at every level)
// give the scalar rows' bytes: every possible sum of a
// pixel's three bytes, and random rows of every width up to past two groups.
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "convert/kernels.h"
#include "support/level_kernel.h"

namespace {

using GrayRow = support::LevelKernel<decltype(pixwell::convertKernels().grayRow)>;

void expectSameRow(const GrayRow& variant, const std::vector<uint8_t>& pixels) {
    const int32_t width = static_cast<int32_t>(pixels.size() / 3);
    // Room after the row shows any write past its end.
    std::vector<uint8_t> expected(width + 32, 0xEE), actual(expected);
    pixwell::grayRow(pixels.data(), width, expected.data());
    variant.kernel(pixels.data(), width, actual.data());
    ASSERT_EQ(expected, actual) << variant.name << " width " << width;
}

TEST(SimdGray, EverySumOfThreeBytesDividesAsScalar) {
    std::vector<uint8_t> pixels;
    for (int sum = 0; sum <= 765; ++sum) {
        const int first = std::min(sum, 255);
        const int second = std::min(sum - first, 255);
        pixels.insert(pixels.end(), {static_cast<uint8_t>(first), static_cast<uint8_t>(second),
                                     static_cast<uint8_t>(sum - first - second)});
    }
    const GrayRow variant = support::levelKernel(pixwell::convertKernels().grayRow);
    expectSameRow(variant, pixels);
}

TEST(SimdGray, RandomRowsOfEveryWidthMatchScalar) {
    std::mt19937 random(24);
    std::uniform_int_distribution<int> byte(0, 255);
    const GrayRow variant = support::levelKernel(pixwell::convertKernels().grayRow);
    for (int32_t width = 0; width <= 2 * 16 + 15; ++width) {
        std::vector<uint8_t> pixels(3 * static_cast<size_t>(width));
        for (uint8_t& value : pixels) value = static_cast<uint8_t>(byte(random));
        expectSameRow(variant, pixels);
    }
}

}  // namespace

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

#include "filters/kernels.h"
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
    {false, {INT32_MIN, INT32_MIN}},
    {false, {2147000000, -2147000000}},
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

template <typename Sample>
std::vector<Sample> stored(const std::vector<int32_t>& values) {
    return std::vector<Sample>(values.begin(), values.end());
}

// One 5-point kernel of the table against the wide scalar kernel, rows in
// the form In, results in the form Out (narrow forms take 0..255 samples).
// Widths run from the smallest interior past two of the widest byte blocks
// (64 pixels) and a tail; the output row starts at every offset within a
// 64-byte line, as aligned stores begin at the first line boundary, from a
// marker, so a write to the frame columns or past the row shows.
template <typename In, typename Out>
void expectSharpen5VariantMatches(std::mt19937& random,
                                  void (*variant)(const SharpenWeights&, const In*, const In*,
                                                  const In*, Out*, int32_t)) {
    constexpr bool kBytes = sizeof(In) == 1 || sizeof(Out) == 1;
    constexpr int32_t kMaxWidth = kBytes ? 3 + 2 * 64 + 17 : 3 + 2 * 8 + 7;
    constexpr int32_t kOffsets = 64 / static_cast<int32_t>(sizeof(Out));
    constexpr Out marker = static_cast<Out>(kBytes ? 0xA5 : -7);
    for (const Case& c : kCases) {
        if (kBytes && c.fullRangeSamples) {
            continue;
        }
        for (int32_t width = 3; width <= kMaxWidth; ++width) {
            const std::vector<int32_t> rows =
                randomValues(random, 3 * static_cast<size_t>(width), c.fullRangeSamples);
            std::vector<int32_t> wideExpected(width, marker);
            pixwell::sharpen5Row(c.weights, rows.data(), rows.data() + width,
                                 rows.data() + 2 * width, wideExpected.data(), width);
            const std::vector<Out> expected = stored<Out>(wideExpected);
            const std::vector<In> source = stored<In>(rows);
            alignas(64) Out line[kOffsets + kMaxWidth + 8];
            for (int32_t offset = 0; offset < kOffsets; ++offset) {
                std::fill(std::begin(line), std::end(line), marker);
                variant(c.weights, source.data(), source.data() + width,
                        source.data() + 2 * width, line + offset, width);
                const std::vector<Out> actual(line + offset, line + offset + width);
                ASSERT_EQ(expected, actual) << "width " << width << ", offset " << offset;
                ASSERT_TRUE(std::all_of(line + offset + width, std::end(line),
                                        [](Out value) { return value == marker; }));
            }
        }
    }
}

TEST(SimdSharpen, Sharpen5RowVariantsMatchScalarBitForBit) {
    std::mt19937 random(5);
    // The table's row kernels, ordinary and streaming, for every pair of
    // storage forms, all at this run's level.
    const char* level = support::levelKernel(pixwell::filterKernels().sharpen5Row).name;
    {
        SCOPED_TRACE(std::string(level) + ", wide, stores");
        expectSharpen5VariantMatches(random, support::levelKernel(pixwell::filterKernels().sharpen5Row).kernel);
    }
    {
        SCOPED_TRACE(std::string(level) + ", wide, streaming stores");
        expectSharpen5VariantMatches(
            random, support::levelKernel(pixwell::filterKernels().sharpen5RowStreaming).kernel);
    }
    {
        SCOPED_TRACE(std::string(level) + ", narrow, stores");
        expectSharpen5VariantMatches(random,
                                     support::levelKernel(pixwell::filterKernels().sharpen5RowNarrow).kernel);
    }
    {
        SCOPED_TRACE(std::string(level) + ", narrow, streaming stores");
        expectSharpen5VariantMatches(
            random, support::levelKernel(pixwell::filterKernels().sharpen5RowNarrowStreaming).kernel);
    }
    {
        SCOPED_TRACE(std::string(level) + ", wide into narrow");
        expectSharpen5VariantMatches(
            random, support::levelKernel(pixwell::filterKernels().sharpen5RowWideToNarrow).kernel);
    }
}

TEST(SimdSharpen, Sharpen9RowVariantsMatchScalarBitForBit) {
    std::mt19937 random(9);
    const auto variant = support::levelKernel(pixwell::filterKernels().sharpen9Row);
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

// A narrow row and the 16-bit three-sums of narrow rows (at most 765),
// against the wide scalar kernel on the same values.
TEST(SimdSharpen, Sharpen9NarrowRowVariantMatchesTheWideScalarKernel) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int32_t> threeSum(0, 765);
    const auto variant = support::levelKernel(pixwell::filterKernels().sharpen9RowNarrow);
    SCOPED_TRACE(variant.name);
    for (const Case& c : kCases) {
        if (c.fullRangeSamples) {
            continue;
        }
        for (int32_t width = 3; width <= 3 + 2 * 64 + 17; ++width) {
            std::vector<int32_t> sums(3 * static_cast<size_t>(width));
            for (int32_t& sum : sums) {
                sum = threeSum(random);
            }
            const std::vector<int32_t> row =
                randomValues(random, static_cast<size_t>(width), false);
            std::vector<int32_t> expected(row);
            pixwell::sharpen9Row(c.weights, sums.data(), sums.data() + width,
                                 sums.data() + 2 * width, expected.data(), width);
            const std::vector<uint16_t> narrowSums = stored<uint16_t>(sums);
            std::vector<uint8_t> actual = stored<uint8_t>(row);
            variant.kernel(c.weights, narrowSums.data(), narrowSums.data() + width,
                           narrowSums.data() + 2 * width, actual.data(), width);
            ASSERT_EQ(stored<uint8_t>(expected), actual) << "width " << width;
        }
    }
}

// 16-bit rows (a bilinear turn's extrapolation, here any 16-bit values)
// into a narrow Sharpen5 result and through Sharpen9 in place with 32-bit
// three-sums, against the wide scalar kernels on the same values; widths
// past two of the widest vectors of bytes and a tail.
TEST(SimdSharpen, SixteenBitRowVariantsMatchTheWideScalarKernels) {
    std::mt19937 random(16);
    std::uniform_int_distribution<int32_t> sample(INT16_MIN, INT16_MAX);
    const auto five = support::levelKernel(pixwell::filterKernels().sharpen5RowMidToNarrow);
    const auto nine = support::levelKernel(pixwell::filterKernels().sharpen9RowMid);
    SCOPED_TRACE(five.name);
    for (const Case& c : kCases) {
        for (int32_t width = 3; width <= 3 + 2 * 64 + 17; ++width) {
            std::vector<int32_t> rows(3 * static_cast<size_t>(width));
            for (int32_t& value : rows) {
                value = sample(random);
            }
            std::vector<int32_t> wideFive(width, 0xA5);
            pixwell::sharpen5Row(c.weights, rows.data(), rows.data() + width,
                                 rows.data() + 2 * width, wideFive.data(), width);
            const std::vector<int16_t> source = stored<int16_t>(rows);
            std::vector<uint8_t> actualFive(width, 0xA5);
            five.kernel(c.weights, source.data(), source.data() + width,
                        source.data() + 2 * width, actualFive.data(), width);
            ASSERT_EQ(stored<uint8_t>(wideFive), actualFive) << "Sharpen5, width " << width;

            // Three-sums of 16-bit rows, formed as the filter forms them.
            std::vector<int32_t> sums(3 * static_cast<size_t>(width), 0);
            for (int32_t r = 0; r < 3; ++r) {
                for (int32_t x = 1; x < width - 1; ++x) {
                    const int32_t* row = rows.data() + r * width;
                    sums[r * width + x] = row[x - 1] + row[x] + row[x + 1];
                }
            }
            std::vector<int32_t> wideNine(rows.begin() + width, rows.begin() + 2 * width);
            pixwell::sharpen9Row(c.weights, sums.data(), sums.data() + width,
                                 sums.data() + 2 * width, wideNine.data(), width);
            std::vector<int16_t> actualNine(source.begin() + width, source.begin() + 2 * width);
            nine.kernel(c.weights, sums.data(), sums.data() + width, sums.data() + 2 * width,
                        actualNine.data(), width);
            ASSERT_EQ(stored<int16_t>(wideNine), actualNine) << "Sharpen9, width " << width;
        }
    }
}

}  // namespace

// The binarization kernels of the vector level in use (the suite runs at
// every level) give the scalar kernels' bits and sums: every width past two
// vector groups, every threshold edge, and the adaptive rule on window sums
// from real and extreme pictures.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "binarize/kernels.h"
#include "support/level_kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Draws every byte from lowest to highest, both ends included, so lowest must not exceed highest.
// The distribution works on int because the standard does not allow it on byte types. Each caller
// seeds its own generator with a constant, so a failing row comes up again on the next run.
Bytes randomRow(size_t count, std::mt19937& random, int lowest, int highest) {
    std::uniform_int_distribution<int> value(lowest, highest);
    Bytes row(count);
    for (uint8_t& byte : row) byte = static_cast<uint8_t>(value(random));
    return row;
}

TEST(SimdBinarize, ThresholdRowsOfEveryWidthMatchScalar) {
    const auto variant = support::levelKernel(pixwell::binarizeKernels().thresholdRow);
    std::mt19937 random(20);
    // Runs from the empty row to 81 pixels, so every remainder after one or two full groups of 32
    // is met.
    for (int32_t width = 0; width <= 2 * 32 + 17; ++width) {
        for (int32_t threshold : {0, 1, 127, 128, 129, 254, 255}) {
            // Values near the threshold, and the two extremes.
            const Bytes row = randomRow(width, random, std::max(0, threshold - 2),
                                        std::min(255, threshold + 2));
            // At one bit per pixel the widest row, 81, fills 11 of the 16 bytes. Both buffers
            // start as 0xEE and are compared whole, so a kernel that writes further than the
            // scalar one shows up too.
            Bytes expected(16, 0xEE), actual(expected);
            pixwell::thresholdRow(row.data(), width, threshold, expected.data());
            variant.kernel(row.data(), width, threshold, actual.data());
            ASSERT_EQ(expected, actual) << variant.name << " width " << width << " threshold "
                                        << threshold;
        }
    }
}

TEST(SimdBinarize, ColumnUpdatesMatchScalar) {
    const auto variant = support::levelKernel(pixwell::binarizeKernels().updateColumns);
    std::mt19937 random(21);
    for (int32_t width = 1; width <= 41; ++width) {
        const Bytes entering = randomRow(width, random, 0, 255);
        const Bytes leaving = randomRow(width, random, 0, 255);
        // The eight entries past the width are compared as well and catch a write beyond the last
        // column.
        std::vector<uint32_t> sums(width + 8), squares(width + 8);
        for (size_t x = 0; x < sums.size(); ++x) {
            // Starting at 200 rows' worth of the largest value leaves room to subtract a leaving
            // byte without going below zero. Adding x makes neighbouring columns differ, so
            // swapped lanes cannot go unnoticed.
            sums[x] = 255u * 200u + static_cast<uint32_t>(x);
            squares[x] = 65025u * 200u + static_cast<uint32_t>(x);
        }
        // Covers a row entering while another leaves, entering only, and leaving only. The casts
        // give all three pairs one type; a bare nullptr would deduce a different pair and the list
        // would not compile.
        for (const auto& [in, out] : {std::pair{entering.data(), leaving.data()},
                                      std::pair{entering.data(), (const uint8_t*)nullptr},
                                      std::pair{(const uint8_t*)nullptr, leaving.data()}}) {
            auto expectedSums = sums, expectedSquares = squares;
            auto actualSums = sums, actualSquares = squares;
            pixwell::updateColumns(in, out, width, expectedSums.data(), expectedSquares.data());
            variant.kernel(in, out, width, actualSums.data(), actualSquares.data());
            ASSERT_EQ(expectedSums, actualSums) << variant.name << " width " << width;
            ASSERT_EQ(expectedSquares, actualSquares) << variant.name << " width " << width;
        }
    }
}

TEST(SimdBinarize, WindowSumsAlongARowMatchScalar) {
    const auto variant = support::levelKernel(pixwell::binarizeKernels().windowRowSums);
    std::mt19937 random(23);
    for (int32_t width = 1; width <= 90; width += 1) {
        // A half of 127 is wider than any row here, so the window is cut at both ends for every
        // pixel. With 44 a full window of 89 columns fits only at widths 89 and 90.
        for (int32_t half : {1, 2, 7, 10, 44, 127}) {
            std::vector<uint32_t> sums(width), squares(width);
            for (int32_t x = 0; x < width; ++x) {
                // Column totals stay within what 255 rows of bytes can give: 65025 for the sums
                // and 16581375 for the squares.
                sums[x] = random() % (255 * 255 + 1);
                squares[x] = random() % (65025u * 255 + 1);
            }
            std::vector<uint32_t> expectedSums(width), expectedSquares(width);
            std::vector<uint32_t> actualSums(width), actualSquares(width);
            pixwell::windowRowSums({sums.data(), squares.data(), width, half, expectedSums.data(),
                                    expectedSquares.data()});
            variant.kernel({sums.data(), squares.data(), width, half, actualSums.data(),
                            actualSquares.data()});
            ASSERT_EQ(expectedSums, actualSums) << variant.name << " width " << width << " half " << half;
            ASSERT_EQ(expectedSquares, actualSquares) << variant.name << " width " << width;
        }
    }
}

// Window sums of a picture row as the adaptive pass makes them.
struct WindowRow {
    std::vector<uint32_t> sums, squares;
    // Columns the window really covers at each pixel, fewer near the row's ends.
    std::vector<int32_t> columns;
};

// Adds every given row and removes none, so rows must hold exactly the rows of one window. It
// calls the scalar kernels directly, which keeps the input independent of the vector level under
// test.
WindowRow windowOf(const std::vector<Bytes>& rows, int32_t width, int32_t half) {
    WindowRow window{std::vector<uint32_t>(width), std::vector<uint32_t>(width),
                     std::vector<int32_t>(width)};
    std::vector<uint32_t> columnSums(width, 0), columnSquares(width, 0);
    for (const Bytes& row : rows) {
        pixwell::updateColumns(row.data(), nullptr, width, columnSums.data(),
                               columnSquares.data());
    }
    pixwell::windowRowSums({columnSums.data(), columnSquares.data(), width, half,
                            window.sums.data(), window.squares.data()});
    for (int32_t x = 0; x < width; ++x) {
        // With width 7 and half 1, pixel 0 gets 1 - 0 + 1 = 2 columns and pixel 3 gets 4 - 2 + 1 =
        // 3.
        window.columns[x] = std::min(x + half, width - 1) - std::max(x - half, 0) + 1;
    }
    return window;
}

TEST(SimdBinarize, AdaptiveRowsMatchScalar) {
    const auto variant = support::levelKernel(pixwell::binarizeKernels().adaptiveRow);
    const auto rowVariance = support::levelKernel(pixwell::binarizeKernels().maxVarianceRow);
    std::mt19937 random(22);
    struct Case { int32_t width, window; int lowest, highest; float strength; };
    const Case cases[] = {
        {1, 3, 0, 255, 0.3f},   {7, 3, 0, 255, 0.2f},     {8, 5, 100, 140, 0.34f},
        {33, 15, 0, 255, 0.5f}, {77, 31, 250, 255, 1.0f}, {300, 255, 255, 255, 0.01f},
        {300, 255, 0, 255, 0.0f}, {45, 9, 0, 0, 0.3f},
    };
    for (const Case& c : cases) {
        // A window of 255 by 255 pixels at 255 has a square sum of 4228250625, which still fits in
        // 32 unsigned bits. The all-255 case of width 300 reaches it.
        const int32_t rowsInWindow = std::min(c.window, 255);
        std::vector<Bytes> rows;
        for (int32_t y = 0; y < rowsInWindow; ++y) {
            rows.push_back(randomRow(c.width, random, c.lowest, c.highest));
        }
        const WindowRow window = windowOf(rows, c.width, c.window / 2);
        for (double range : {128.0, 1.0, 255.0, 37.25}) {
            // The pass only points into rows and window, so both must outlive it. The middle row
            // supplies the pixels being binarized.
            const pixwell::AdaptiveRow pass{rows[rowsInWindow / 2].data(), window.sums.data(),
                                            window.squares.data(), window.columns.data(),
                                            rowsInWindow, c.width, range, c.strength,
                                            1.0 - c.strength};
            Bytes expected(64, 0xEE), actual(expected);
            pixwell::adaptiveRow(pass, expected.data());
            variant.kernel(pass, actual.data());
            ASSERT_EQ(expected, actual) << variant.name << " width " << c.width << " window "
                                        << c.window << " range " << range;
            const double largest = pixwell::maxVarianceRow(pass);
            // Compared for exact equality, with no tolerance, so the vector kernel has to round
            // just as the scalar one does.
            EXPECT_EQ(largest, rowVariance.kernel(pass)) << rowVariance.name << " width " << c.width;
        }
    }
}

}  // namespace

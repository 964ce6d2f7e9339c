// The sharpness row loop of the vector level in use (the suite runs at
// every level) gives the scalar loop's
// energies to the last bit.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "filters/kernels.h"
#include "support/level_kernel.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Rows of mean-free channel sums as the measure makes them, and rows of
// arbitrary 32-bit values whose pair sums wrap and whose floats round.
std::vector<int32_t> randomRow(std::mt19937& random, int32_t length, bool fullRange) {
    std::uniform_int_distribution<int32_t> small(-765, 765);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::vector<int32_t> row(static_cast<size_t>(length));
    for (int32_t& value : row) {
        value = fullRange ? any(random) : small(random);
    }
    return row;
}

TEST(SimdSharpness, VectorRowLoopsMatchScalarBitForBit) {
    std::mt19937 random(20261222);
    const auto variant = support::levelKernel(pixwell::filterKernels().accumulateRowEnergies);
    SCOPED_TRACE(variant.name);
    // Lengths around one position, and around every multiple of the
    // vector widths, so that every tail length is taken.
    for (int32_t length = 31; length <= 31 + 40; ++length) {
        for (const bool fullRange : {false, true}) {
            const std::vector<int32_t> row = randomRow(random, length, fullRange);
            double scalarBand = 12.5, scalarLow = 3.25;
            double vectorBand = 12.5, vectorLow = 3.25;
            pixwell::accumulateRowEnergiesScalar(row.data(), length, &scalarBand, &scalarLow);
            variant.kernel(row.data(), length, &vectorBand, &vectorLow);
            ASSERT_TRUE(sameBits(scalarBand, vectorBand)) << "length " << length;
            ASSERT_TRUE(sameBits(scalarLow, vectorLow)) << "length " << length;
        }
    }
}

TEST(SimdSharpness, LongRowsWithLargeEnergiesMatchScalar) {
    // Large running sums make every rounding of the ordered additions count.
    std::mt19937 random(7);
    const std::vector<int32_t> row = randomRow(random, 4001, false);
    const auto variant = support::levelKernel(pixwell::filterKernels().accumulateRowEnergies);
    SCOPED_TRACE(variant.name);
    double scalarBand = 1.0e9, scalarLow = 7.0e8;
    double vectorBand = 1.0e9, vectorLow = 7.0e8;
    pixwell::accumulateRowEnergiesScalar(row.data(), 4001, &scalarBand, &scalarLow);
    variant.kernel(row.data(), 4001, &vectorBand, &vectorLow);
    EXPECT_TRUE(sameBits(scalarBand, vectorBand));
    EXPECT_TRUE(sameBits(scalarLow, vectorLow));
}

}  // namespace

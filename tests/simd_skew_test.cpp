// The skew row kernels of the vector level in use (the suite runs at every
// level) give the scalar kernels' values.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "skew/kernels.h"
#include "support/level_kernel.h"

namespace {

// Both bounds are inclusive. The caller's engine advances with each call, so the values depend on
// the order of calls within a test; the fixed seeds make a failure repeatable.
std::vector<int32_t> randomValues(std::mt19937& random, size_t count, int32_t low, int32_t high) {
    std::uniform_int_distribution<int32_t> value(low, high);
    std::vector<int32_t> values(count);
    for (int32_t& v : values) {
        v = value(random);
    }
    return values;
}

TEST(SimdSkew, ClampedRowSumsMatchScalar) {
    std::mt19937 random(17);
    const auto variant = support::levelKernel(pixwell::skewKernels().addClampedRow);
    SCOPED_TRACE(variant.name);
    // Counts from 0 to 70 take in the empty row, rows shorter than a vector and many tail lengths.
    for (int32_t count = 0; count <= 70; ++count) {
        const auto values = randomValues(random, count, INT32_MIN, INT32_MAX);
        // The sums start from random values, not zeros, so a kernel that stores the row instead of
        // adding it fails. The copy must be taken before either kernel runs, as both write in
        // place.
        auto scalar = randomValues(random, count, 0, 1000);
        auto vector = scalar;
        pixwell::addClampedRow(values.data(), count, scalar.data());
        variant.kernel(values.data(), count, vector.data());
        ASSERT_EQ(scalar, vector) << count;
    }
}

// Narrow planes: the byte row sums equal the clamped sums of the same
// values, at the level in use.
TEST(SimdSkew, ByteRowSumsMatchTheClampedSumsOfTheSameValues) {
    std::mt19937 random(23);
    const auto variant = support::levelKernel(pixwell::skewKernels().addByteRow);
    SCOPED_TRACE(variant.name);
    for (int32_t count = 0; count <= 70; ++count) {
        const auto values = randomValues(random, count, 0, 255);
        // The values are drawn from 0..255, so the conversion to bytes loses nothing and clamping
        // changes nothing: both kernels add the same numbers.
        const std::vector<uint8_t> bytes(values.begin(), values.end());
        auto clamped = randomValues(random, count, 0, 1000);
        auto vector = clamped;
        pixwell::addClampedRow(values.data(), count, clamped.data());
        variant.kernel(bytes.data(), count, vector.data());
        ASSERT_EQ(clamped, vector) << count;
    }
}

TEST(SimdSkew, StripProfilesAndContrastsMatchScalar) {
    std::mt19937 random(18);
    const auto strip = support::levelKernel(pixwell::skewKernels().addStripToProfile);
    const auto contrast = support::levelKernel(pixwell::skewKernels().profileContrast);
    const auto smoothed = support::levelKernel(pixwell::skewKernels().smoothedContrast);
    SCOPED_TRACE(strip.name);
    for (int32_t rows = 1; rows <= 60; ++rows) {
        auto padded = randomValues(random, rows + 2, 0, 32);
        // The rows + 2 counts are a strip's rows between two zeros. They form rows + 1 neighboring
        // pairs, as many as the profile has entries.
        padded.front() = padded.back() = 0;
        // As rows runs from 1 to 60, the fraction takes every value from 0 to 15: 15 rows give 15,
        // 16 give 0 and 17 give 1.
        const int32_t fraction = rows % 16;
        auto scalar = randomValues(random, rows + 1, 0, 5000);
        auto vector = scalar;
        pixwell::addStripToProfile(padded.data(), rows, fraction, scalar.data());
        strip.kernel(padded.data(), rows, fraction, vector.data());
        ASSERT_EQ(scalar, vector) << rows;
        // The two profiles are already known to be equal here, so a difference can only come from
        // the contrast kernels.
        ASSERT_EQ(pixwell::profileContrast(scalar.data(), rows + 1),
                  contrast.kernel(vector.data(), rows + 1));
        const int64_t length = static_cast<int64_t>(rows) * 16 + 48;
        auto fineScalar = randomValues(random, length, 0, 40);
        // Each kernel gets its own copy, so nothing the scalar one writes into its buffer can
        // reach the other.
        auto fineVector = fineScalar;
        ASSERT_EQ(pixwell::smoothedContrast(fineScalar.data(), length),
                  smoothed.kernel(fineVector.data(), length));
        // The buffers must also agree after the calls, not just the returned contrasts.
        ASSERT_EQ(fineScalar, fineVector);
    }
}

TEST(SimdSkew, CellWeightsMatchScalar) {
    std::mt19937 random(19);
    const auto variant = support::levelKernel(pixwell::skewKernels().weighCells);
    SCOPED_TRACE(variant.name);
    uint8_t weights[256];
    for (int32_t level = 0; level < 256; ++level) {
        // The factor 7 is odd, so modulo 256 all 256 weights differ (level 36 gives 255, level 37
        // gives 6) and a level that is off by one shows in the output.
        weights[level] = static_cast<uint8_t>(level * 7 + 3);
    }
    for (const int32_t reduction : {1, 2, 3, 4, 5, 7}) {
        // Rounding down and adding 1 keeps the reciprocal just above the true one. For 3 it is
        // 5592406, and the largest sum, 765, times that is 4278190590: still below 2^32, and 255
        // after a shift by 24.
        const uint32_t reciprocal = (uint32_t{1} << 24) / reduction + 1;
        for (int32_t count = 0; count <= 40; ++count) {
            const auto sums = randomValues(random, static_cast<size_t>(count) * reduction, 0, 255);
            // The different fills, 7 and 9, make a byte that both kernels leave unwritten fail the
            // comparison.
            std::vector<uint8_t> scalar(count, 7), vector(count, 9);
            pixwell::weighCells(sums.data(), reduction, count, reciprocal, weights, scalar.data());
            variant.kernel(sums.data(), reduction, count, reciprocal, weights, vector.data());
            ASSERT_EQ(scalar, vector) << reduction << " " << count;
        }
    }
}

// The levels come from a 32-bit multiplication by a reciprocal with 24
// fraction bits: floor(sum / d) exactly for every sum a cell of d values
// of 0..255 can have, for every d the reduction gives (up to 64 x 3).
TEST(SimdSkew, CellLevelsAreTheExactQuotient) {
    const auto variant = support::levelKernel(pixwell::skewKernels().weighCells);
    uint8_t identity[256];
    for (int32_t level = 0; level < 256; ++level) identity[level] = static_cast<uint8_t>(level);
    for (int32_t divisor = 1; divisor <= 64 * 3; ++divisor) {
        const uint32_t reciprocal = (uint32_t{1} << 24) / divisor + 1;
        // Each entry is its own index, from 0 to 255 * divisor inclusive, so the largest level is
        // 255 and stays inside the table.
        std::vector<int32_t> sums(255 * divisor + 1);
        for (size_t sum = 0; sum < sums.size(); ++sum) sums[sum] = static_cast<int32_t>(sum);
        std::vector<uint8_t> levels(sums.size());
        // A reduction of 1 makes each entry a cell of its own, while the reciprocal belongs to the
        // divisor, and the identity table passes the level through. For 192, sum 48959 must give
        // 254 and 48960 must give 255.
        variant.kernel(sums.data(), 1, static_cast<int32_t>(sums.size()), reciprocal, identity,
                       levels.data());
        for (size_t sum = 0; sum < sums.size(); ++sum) {
            ASSERT_EQ(levels[sum], sum / divisor) << divisor << " " << sum;
        }
    }
}

}  // namespace

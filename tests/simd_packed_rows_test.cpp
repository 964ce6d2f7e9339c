// The three-byte row functions of the vector level in use (the suite runs
// at every level) give the scalar
// function's bytes and values exactly, for every width up to past two
// steps of pixels, and writes nothing beyond the row. The functions for
// planes of bytes give the values and bytes of the wide scalar functions.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "image/kernels.h"
#include "support/level_kernel.h"

namespace {

// Past two steps of 32 pixels, with every remainder.
constexpr int32_t kMaxWidth = 4 * 16 + 15;
// Room after the row shows any write past its end.
constexpr int32_t kSlack = 64;

std::vector<uint8_t> randomBytes(std::mt19937& random, size_t count) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& value : bytes) value = static_cast<uint8_t>(byte(random));
    return bytes;
}

TEST(SimdPackedRows, LoadingMatchesScalar) {
    std::mt19937 random(3);
    const auto variant = support::levelKernel(pixwell::imageKernels().loadPackedRow3);
    for (int32_t width = 0; width <= kMaxWidth; ++width) {
        const std::vector<uint8_t> row = randomBytes(random, 3 * static_cast<size_t>(width));
        std::vector<int32_t> expected[3], actual[3];
        for (int k = 0; k < 3; ++k) {
            expected[k].assign(width + kSlack, -9);
            actual[k].assign(width + kSlack, -9);
        }
        int32_t* const expectedPlanes[3] = {expected[0].data(), expected[1].data(),
                                            expected[2].data()};
        int32_t* const actualPlanes[3] = {actual[0].data(), actual[1].data(), actual[2].data()};
        pixwell::loadPackedRow3(row.data(), width, expectedPlanes);
        variant.kernel(row.data(), width, actualPlanes);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(expected[k], actual[k]) << variant.name << " width " << width;
        }
    }
}

TEST(SimdPackedRows, StoringKeepsTheLowEightBitsAsScalar) {
    std::mt19937 random(4);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    const auto variant = support::levelKernel(pixwell::imageKernels().storePackedRow3);
    for (int32_t width = 0; width <= kMaxWidth; ++width) {
        // Values far outside 0..255: the store keeps their low bits.
        std::vector<int32_t> planes[3];
        for (auto& plane : planes) {
            plane.resize(width);
            for (int32_t& value : plane) value = any(random);
        }
        const int32_t* const sources[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        std::vector<uint8_t> expected(3 * width + kSlack, 0xEE), actual(expected);
        pixwell::storePackedRow3(sources, width, expected.data());
        variant.kernel(sources, width, actual.data());
        ASSERT_EQ(expected, actual) << variant.name << " width " << width;
    }
}

TEST(SimdPackedRows, ReversingPixelBytesMatchesScalar) {
    std::mt19937 random(5);
    const auto variant = support::levelKernel(pixwell::imageKernels().reversePixelBytes3);
    for (int32_t width = 0; width <= kMaxWidth; ++width) {
        const std::vector<uint8_t> row = randomBytes(random, 3 * static_cast<size_t>(width));
        std::vector<uint8_t> expected(3 * width + kSlack, 0xEE), actual(expected);
        pixwell::reversePixelBytes3(row.data(), width, expected.data());
        variant.kernel(row.data(), width, actual.data());
        ASSERT_EQ(expected, actual) << variant.name << " width " << width;
    }
}

// Planes of bytes take what the wide loader takes, at every level.
TEST(SimdPackedRows, NarrowLoadingGivesTheWideLoadersValues) {
    std::mt19937 random(6);
    const auto variant = support::levelKernel(pixwell::imageKernels().loadPackedRow3Narrow);
    for (int32_t width = 0; width <= kMaxWidth; ++width) {
        const std::vector<uint8_t> row = randomBytes(random, 3 * static_cast<size_t>(width));
        std::vector<int32_t> wide[3];
        std::vector<uint8_t> narrow[3];
        for (int k = 0; k < 3; ++k) {
            wide[k].assign(width, -9);
            narrow[k].assign(width + kSlack, 0xEE);
        }
        int32_t* const widePlanes[3] = {wide[0].data(), wide[1].data(), wide[2].data()};
        uint8_t* const narrowPlanes[3] = {narrow[0].data(), narrow[1].data(), narrow[2].data()};
        pixwell::loadPackedRow3(row.data(), width, widePlanes);
        variant.kernel(row.data(), width, narrowPlanes);
        for (int k = 0; k < 3; ++k) {
            std::vector<int32_t> values(narrow[k].begin(), narrow[k].begin() + width);
            ASSERT_EQ(values, wide[k]) << variant.name << " width " << width << " plane " << k;
            ASSERT_EQ(std::vector<uint8_t>(narrow[k].begin() + width, narrow[k].end()),
                      std::vector<uint8_t>(kSlack, 0xEE))
                << variant.name << " width " << width << ": written past the row";
        }
    }
}

// Planes of bytes give the bytes the wide storer gives for the same values
// with any bits above the low eight.
TEST(SimdPackedRows, NarrowStoringGivesTheWideStorersBytes) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> high(-(1 << 23), (1 << 23) - 1);
    const auto variant = support::levelKernel(pixwell::imageKernels().storePackedRow3Narrow);
    for (int32_t width = 0; width <= kMaxWidth; ++width) {
        std::vector<uint8_t> narrow[3];
        std::vector<int32_t> wide[3];
        for (int k = 0; k < 3; ++k) {
            narrow[k] = randomBytes(random, static_cast<size_t>(width));
            for (uint8_t value : narrow[k]) {
                wide[k].push_back(static_cast<int32_t>(static_cast<uint32_t>(high(random)) << 8 |
                                                       value));
            }
        }
        const int32_t* const wideSources[3] = {wide[0].data(), wide[1].data(), wide[2].data()};
        const uint8_t* const narrowSources[3] = {narrow[0].data(), narrow[1].data(),
                                                 narrow[2].data()};
        std::vector<uint8_t> expected(3 * width + kSlack, 0xEE), actual(expected);
        pixwell::storePackedRow3(wideSources, width, expected.data());
        variant.kernel(narrowSources, width, actual.data());
        ASSERT_EQ(expected, actual) << variant.name << " width " << width;
    }
}

}  // namespace

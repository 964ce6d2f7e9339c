/*
 * Checks the three bitmap conversions: color to 8-bit gray, gray to 1-bit by error diffusion, and
 * color straight to 1-bit. Thin wrappers call the C functions and pass the returned block to
 * takeBlock with the length the reference strides predict, so the tests can compare plain byte
 * vectors. Expected bytes come from hand-worked tables, from running two conversions in a row, or
 * from the reference model. The gray-to-bits conversion uses its source rows as the accumulator
 * and changes them, so a test must copy those rows first if it needs the old values. The failure
 * tests also watch the library's allocation counter and its failure countdown, which outlive a
 * single call.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "convert/strides.h"
#include "reference/convert_reference.h"
#include "support/host_block.h"

namespace {

using Bytes = std::vector<uint8_t>;

using support::takeBlock;

// The length comes from the reference stride, not from the library's own stride function, so the
// two are computed independently. A width of 5 gives rows of 8 bytes.
Bytes gray8(int width, int height, int stride, const Bytes& source) {
    return takeBlock(ConvertBmp24bpp_to_8bpp(width, height, stride, 3, source.data()),
                     reference::grayStride(width) * height);
}

// The source is taken by non-const reference because the conversion adds the error shares into it.
// After the call the vector holds the sums, not the original pixels.
Bytes bits8(int width, int height, int stride, Bytes& source) {
    return takeBlock(ConvertBmp8bpp_to_1bpp(width, height, stride, 1, source.data()),
                     reference::bitStride(width) * height);
}

// The source is const here, unlike in bits8: the diffusion runs on working gray rows, and the
// color bytes stay as they were.
Bytes bits24(int width, int height, int stride, const Bytes& source) {
    return takeBlock(ConvertBmp24bpp_to_1bpp(width, height, stride, 3, source.data()),
                     reference::bitStride(width) * height);
}

// Exactly the bytes a caller must provide, so reading past them is caught
// by the sanitizer build.
Bytes sourceBuffer(int height, int stride, int rowBytes, uint8_t fill) {
    // The last row carries no padding: 2 rows of 9 bytes at stride 10 give 10 + 9 = 19 bytes. The
    // height must be at least 1, since height - 1 is converted to an unsigned type.
    return Bytes(static_cast<size_t>(height - 1) * stride + rowBytes, fill);
}

// ---- Layout ---------------------------------------------------------------

struct StrideCase {
    int32_t width;
    // 64-bit, because the widest case rounds up to 2^31 bytes, one more than int32_t can hold.
    uint64_t grayStride;
    uint64_t bitStride;
};

// The widths sit on both sides of each rounding step: gray rows grow from 4 to 5 pixels, bit rows
// from 32 to 33. INT32_MAX pixels round up to 2^31 gray bytes, or to 2^31 / 8 = 2^28 bytes of
// bits.
const StrideCase kStrideCases[] = {
    {1, 4, 4},   {3, 4, 4},   {4, 4, 4},    {5, 8, 4},    {8, 8, 4},
    {9, 12, 4},  {32, 32, 4}, {33, 36, 8},  {64, 64, 8},  {65, 68, 12},
    {INT32_MAX, 0x80000000ull, 0x10000000ull},
};

TEST(ConvertStrides, RoundRowLengthsUpToFourBytes) {
    for (const StrideCase& c : kStrideCases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(pixwell::grayStride(c.width), c.grayStride);
        EXPECT_EQ(pixwell::bitStride(c.width), c.bitStride);
    }
}

// A dark first row and a light second row: the second row must start at
// the rounded stride, keep its place (no flip), and every byte that pads a
// row, and every bit past the last pixel, must be 0.
TEST(ConvertLayout, RowsSitAtTheirStrideInMemoryOrderWithZeroPadding) {
    for (const StrideCase& c : kStrideCases) {
        // The INT32_MAX case is for the stride arithmetic alone; here it would need gigabytes of
        // rows, and 3 * width + 1 would overflow int.
        if (c.width > 100) {
            continue;
        }
        SCOPED_TRACE(c.width);
        const int width = c.width;
        // One padding byte lies between the color rows. Code that took the rows as tightly packed
        // would start the second row on that 0 byte and miss the expected output.
        const int stride24 = 3 * width + 1;
        Bytes color = sourceBuffer(2, stride24, 3 * width, 0);
        std::fill(color.begin() + stride24, color.end(), 255);
        Bytes gray = sourceBuffer(2, width, width, 0);
        std::fill(gray.begin() + width, gray.end(), 255);

        Bytes expectedGray(c.grayStride * 2, 0);
        // Only width bytes are set, so the rest of the rounded row stays 0: at width 5 the second
        // row is five 255s and three 0s.
        std::fill_n(expectedGray.begin() + c.grayStride, width, 255);
        Bytes expectedBits(c.bitStride * 2, 0);
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit, so x = 9 sets 0x40 in the row's second byte.
            // Pixels of 0 and 255 leave no error, so the bits can be written down without modeling
            // the diffusion.
            expectedBits[c.bitStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }

        EXPECT_EQ(gray8(width, 2, stride24, color), expectedGray);
        EXPECT_EQ(bits24(width, 2, stride24, color), expectedBits);
        EXPECT_EQ(bits8(width, 2, width, gray), expectedBits);
    }
}

// ---- Gray ------------------------------------------------------------------

TEST(ConvertGray, IsTheTruncatedMeanOfTheThreeBytes) {
    struct Case {
        uint8_t b0, b1, b2, gray;
    };
    // The sum needs more than 8 bits and the division rounds down: 255 + 255 + 254 = 764 gives
    // 254, and 100 + 101 + 103 = 304 gives 101. The three cases with a single 254 give 84 in each
    // position, which shows that the bytes weigh the same.
    const Case cases[] = {
        {255, 255, 254, 254}, {1, 1, 0, 0},   {255, 255, 255, 255}, {0, 0, 0, 0},
        {2, 0, 0, 0},         {0, 0, 3, 1},   {100, 101, 103, 101}, {254, 0, 0, 84},
        {0, 254, 0, 84},      {0, 0, 254, 84},
    };
    const int width = static_cast<int>(std::size(cases));
    Bytes color;
    for (const Case& c : cases) {
        color.insert(color.end(), {c.b0, c.b1, c.b2});
    }
    const Bytes original = color;
    const Bytes gray = gray8(width, 1, 3 * width, color);
    // The loop below indexes by pixel, so a result of the wrong length has to end the test here.
    ASSERT_EQ(gray.size(), reference::grayStride(width));
    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(gray[x], cases[x].gray) << "pixel " << x;
    }
    EXPECT_EQ(color, original);
}

// ---- Error diffusion ---------------------------------------------------------

// The right neighbor starts at 100 and gains 7 * e, where e is the error
// divided by 16 with the remainder dropped toward zero.
TEST(ConvertDiffusion, ThresholdAndTruncatedErrorDecideTheRightShare) {
    struct Case {
        uint8_t value;
        uint8_t bit;
        // This is e itself, before the weight of 7 is applied.
        int share;
    };
    // 128 is the last dark value: its error is 128, so e = 8. 129 is light with error 129 - 255 =
    // -126, and -126 / 16 drops to -7, not -8. Likewise 240 has error -15, which truncates to 0,
    // while 239 has -16 and gives -1.
    const Case cases[] = {
        {0, 0, 0},   {15, 0, 0},   {16, 0, 1},   {127, 0, 7},  {128, 0, 8}, {129, 1, -7},
        {130, 1, -7}, {239, 1, -1}, {240, 1, 0},  {255, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value));
        Bytes row = {c.value, 100};
        const Bytes bits = bits8(2, 1, 2, row);
        ASSERT_EQ(bits.size(), 4u);
        // The sums run from 100 - 49 = 51 to 100 + 56 = 156, so no case here wraps.
        const uint8_t rightValue = static_cast<uint8_t>(100 + 7 * c.share);
        EXPECT_EQ(row, (Bytes{c.value, rightValue}));
        // Only the first pixel's bit is compared; the second one depends on the sum it received.
        EXPECT_EQ(bits[0] >> 7, c.bit);
    }
}

// The pixel at (1, 0) passes its shares to (2, 0), (0, 1), (1, 1) and
// (2, 1). The neighbors start where the share moves them into 0..15 or
// 240..255, so they pass nothing on and their final values show the
// shares alone.
TEST(ConvertDiffusion, SharesReachTheFourUnvisitedNeighbors) {
    struct Case {
        Bytes before;
        Bytes after;
        uint8_t row0Bits;
        uint8_t row1Bits;
    };
    // The weights are 7 right, 3 below-left, 5 below and 1 below-right. In the first case 190 + 56
    // = 246, 220 + 24 = 244, 200 + 40 = 240 and 240 + 8 = 248, all light, so only the first two
    // pixels of the top row stay dark.
    const Case cases[] = {
        // 128: bit 0, e = 8: +56 right, +24 below-left, +40 below, +8 below-right.
        {{0, 128, 190, 220, 200, 240}, {0, 128, 246, 244, 240, 248}, 0x20, 0xE0},
        // 129: bit 1, e = -7: -49 right, -21 below-left, -35 below, -7 below-right.
        {{0, 129, 49, 26, 45, 22}, {0, 129, 0, 5, 10, 15}, 0x40, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.before[1]));
        Bytes rows = c.before;
        const Bytes bits = bits8(3, 2, 3, rows);
        EXPECT_EQ(rows, c.after);
        // Three pixels fill the top three bits of a byte, and each row is padded to 4 bytes.
        EXPECT_EQ(bits, (Bytes{c.row0Bits, 0, 0, 0, c.row1Bits, 0, 0, 0}));
    }
}

// A sum is stored as a byte without clamping, and the wrapped byte is what the threshold sees.
// Clamping would turn the second pixel of the first case into 255 and its bit into 1.
TEST(ConvertDiffusion, SharesWrapModulo256AndTheSourceKeepsTheSums) {
    struct Case {
        Bytes before;
        Bytes after;
        uint8_t bits;
    };
    const Case cases[] = {
        {{128, 250}, {128, 50}, 0x00},   // 250 + 56 wraps to 50: dark
        {{129, 20}, {129, 227}, 0xC0},   // 20 - 49 wraps to 227: light
        {{16, 255}, {16, 6}, 0x00},      // 255 + 7 wraps to 6
    };
    for (const Case& c : cases) {
        Bytes row = c.before;
        EXPECT_EQ(bits8(2, 1, 2, row), (Bytes{c.bits, 0, 0, 0}));
        EXPECT_EQ(row, c.after);
    }
}

// Shares that would leave the picture are dropped: the first column's
// below-left share would land on the previous row's padding, the last
// column's right shares on its own padding, the last row's on the bytes
// after the source. None of those bytes may change.
TEST(ConvertDiffusion, DropsSharesAtTheBordersAndNeverTouchesPadding) {
    const int width = 3, height = 3, stride = 5;
    const uint8_t sentinel = 0xA5;
    // One extra stride follows the picture, so shares passed down from the last row would land
    // inside the buffer and show up as changed sentinels.
    Bytes buffer(height * stride + stride, sentinel);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // 128 gives the largest positive error, e = 8, so the very first pixel already has a
            // below-left share of 24 that must be dropped.
            buffer[y * stride + x] = 128;
        }
    }
    Bytes expectedRows = buffer;
    // The reference also accumulates in the rows it is given, so expectedRows holds the expected
    // sums afterwards.
    const Bytes expectedBits = reference::bitsFrom8(width, height, stride, expectedRows);

    Bytes rows = buffer;
    EXPECT_EQ(takeBlock(ConvertBmp8bpp_to_1bpp(width, height, stride, 1, rows.data()),
                        expectedBits.size()),
              expectedBits);
    EXPECT_EQ(rows, expectedRows);
    // The sentinels are checked on their own as well, since comparing with expectedRows would not
    // notice padding that both sides changed alike. For y == height the whole extra row is
    // checked.
    for (int y = 0; y <= height; ++y) {
        for (int x = (y < height ? width : 0); x < stride; ++x) {
            EXPECT_EQ(rows[y * stride + x], sentinel) << "x " << x << " y " << y;
        }
    }
}

TEST(ConvertDiffusion, FlatSourcesPassNoError) {
    struct Case {
        uint8_t value;
        Bytes row;
    };
    // 0 and 255 are the two output levels themselves, so the error is zero. Ten light pixels fill
    // one byte and the top two bits of the next: 0xFF, 0xC0.
    const Case cases[] = {
        {255, {0xFF, 0xC0, 0, 0}},
        {0, {0, 0, 0, 0}},
    };
    const int width = 10, height = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value));
        Bytes expected;
        for (int y = 0; y < height; ++y) {
            expected.insert(expected.end(), c.row.begin(), c.row.end());
        }
        Bytes gray(width * height, c.value);
        const Bytes grayBefore = gray;
        const Bytes color(3 * width * height, c.value);
        EXPECT_EQ(bits8(width, height, width, gray), expected);
        EXPECT_EQ(gray, grayBefore);
        EXPECT_EQ(bits24(width, height, 3 * width, color), expected);
    }
}

TEST(ConvertColorToBits, EqualsGrayThenDiffusionAndOnlyReadsTheSource) {
    std::mt19937 random(7);
    // Width, height and color stride. Strides 44 and 100 include padding (13 * 3 = 39, 33 * 3 =
    // 99); the others are tight.
    const int sizes[][3] = {{1, 1, 3}, {7, 5, 21}, {13, 9, 44}, {33, 4, 100}, {70, 20, 210}};
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1], stride = size[2];
        SCOPED_TRACE(width);
        Bytes color = sourceBuffer(height, stride, 3 * width, 0);
        for (uint8_t& byte : color) {
            byte = static_cast<uint8_t>(random());
        }
        const Bytes original = color;
        Bytes gray = gray8(width, height, stride, color);
        ASSERT_FALSE(gray.empty());
        // The gray result is laid out at its rounded stride, so that stride, not the width, must
        // be passed on: 16 for a width of 13. This call also overwrites gray with the diffusion
        // sums.
        const Bytes twoSteps = bits8(width, height, static_cast<int>(reference::grayStride(width)),
                                     gray);
        EXPECT_EQ(bits24(width, height, stride, color), twoSteps);
        EXPECT_EQ(color, original);
    }
}

// ---- Failures -------------------------------------------------------------------

TEST(ConvertFailures, InvalidArgumentsGiveNullAndObtainNothing) {
    struct Case {
        int32_t width, height, stride, bytesPerPixel;
        bool nullPixels;
    };
    // The starting point is a 2 x 2 picture with stride 12 and 3 bytes per pixel. Each case spoils
    // one argument, except the last, which spoils all four numbers at once.
    const Case cases[] = {
        {0, 2, 12, 3, false},  {-1, 2, 12, 3, false}, {2, 0, 12, 3, false},
        {2, -5, 12, 3, false}, {2, 2, 0, 3, false},   {2, 2, -12, 3, false},
        {2, 2, 12, 0, false},  {2, 2, 12, -3, false}, {2, 2, 12, 3, true},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " " << c.height << " " << c.stride << " "
                                          << c.bytesPerPixel << " " << c.nullPixels);
        Bytes source(24, 200);
        uint8_t* pixels = c.nullPixels ? nullptr : source.data();
        const uint64_t allocationsBefore = pixwell::allocationCount();
        EXPECT_EQ(ConvertBmp24bpp_to_8bpp(c.width, c.height, c.stride, c.bytesPerPixel, pixels),
                  nullptr);
        EXPECT_EQ(ConvertBmp24bpp_to_1bpp(c.width, c.height, c.stride, c.bytesPerPixel, pixels),
                  nullptr);
        EXPECT_EQ(ConvertBmp8bpp_to_1bpp(c.width, c.height, c.stride, c.bytesPerPixel, pixels),
                  nullptr);
        // One comparison covers all three calls, so each of them has to refuse before it
        // allocates.
        EXPECT_EQ(pixwell::allocationCount(), allocationsBefore);
        EXPECT_EQ(source, Bytes(24, 200));
    }
}

// Byte counts past 32 bits would be allocated short (the product wraps on
// the 32-bit host) and then written past. They must be refused before
// anything is obtained or the source is read: the source here is far
// smaller than the sizes claim, so any access would be caught.
TEST(ConvertFailures, ResultsOrWorkingRowsPast32BitsGiveNullUntouched) {
    enum Conversion { ColorToGray, GrayToBits, ColorToBits };
    struct Case {
        Conversion conversion;
        int32_t width, height;
    };
    // The size check must cover the working rows as well as the result. For INT32_MAX x 2 the bits
    // need 2^28 * 2 = 2^29 bytes, but the gray rows need 2^31 * 2 = 2^32, which is 0 in 32 bits.
    const Case cases[] = {
        {ColorToGray, INT32_MAX, 2},    // gray stride 2^31
        {ColorToGray, 1 << 30, 4},      // exactly 2^32, wraps to 0
        {ColorToGray, 4, INT32_MAX},    // 2^33 - 4
        {GrayToBits, INT32_MAX, 16},     // bit stride 2^28; width + 7 overflows int32
        {GrayToBits, 32, 1 << 30},       // exactly 2^32
        {ColorToBits, INT32_MAX, 2},    // the bits would fit, the working gray rows not
        {ColorToBits, 1 << 30, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.conversion << " " << c.width << " " << c.height);
        Bytes source(16, 200);
        const uint64_t allocationsBefore = pixwell::allocationCount();
        uint8_t* block = nullptr;
        switch (c.conversion) {
            case ColorToGray:
                block = ConvertBmp24bpp_to_8bpp(c.width, c.height, 1, 3, source.data());
                break;
            case GrayToBits:
                block = ConvertBmp8bpp_to_1bpp(c.width, c.height, 1, 1, source.data());
                break;
            case ColorToBits:
                block = ConvertBmp24bpp_to_1bpp(c.width, c.height, 1, 3, source.data());
                break;
        }
        EXPECT_EQ(block, nullptr);
        // The check above does not end the test, so a block returned against expectation is still
        // handed over here instead of leaking.
        takeBlock(block, 0);
        EXPECT_EQ(pixwell::allocationCount(), allocationsBefore);
        EXPECT_EQ(source, Bytes(16, 200));
    }
}

// Every allocation a conversion makes is made to fail in turn: the result
// is null, whatever was obtained is released (the sanitizer build checks
// for leaks) and the caller's rows are as they were.
TEST(ConvertFailures, AllocationFailureGivesNullAndLeavesTheSourceUntouched) {
    const int width = 9, height = 4, stride24 = 30, stride8 = 11;
    std::mt19937 random(11);
    Bytes color = sourceBuffer(height, stride24, 3 * width, 0);
    Bytes gray = sourceBuffer(height, stride8, width, 0);
    for (uint8_t& byte : color) byte = static_cast<uint8_t>(random());
    for (uint8_t& byte : gray) byte = static_cast<uint8_t>(random());
    const Bytes colorBefore = color, grayBefore = gray;

    // The lambdas capture by reference, so each call works on the current contents of color and
    // gray. That is why restoring gray between calls is enough.
    auto toGray = [&] { return ConvertBmp24bpp_to_8bpp(width, height, stride24, 3, color.data()); };
    auto toBits8 = [&] { return ConvertBmp8bpp_to_1bpp(width, height, stride8, 1, gray.data()); };
    auto toBits24 = [&] { return ConvertBmp24bpp_to_1bpp(width, height, stride24, 3, color.data()); };
    const std::function<uint8_t*()> conversions[] = {toGray, toBits8, toBits24};

    for (size_t which = 0; which < std::size(conversions); ++which) {
        SCOPED_TRACE(which);
        const uint64_t before = pixwell::allocationCount();
        uint8_t* block = conversions[which]();
        gray = grayBefore;  // the 8-bit source was consumed as the accumulator
        // The successful run tells how many allocations the conversion makes, and so how many
        // failures the loop below has to try.
        const uint64_t allocations = pixwell::allocationCount() - before;
        ASSERT_NE(block, nullptr);
        takeBlock(block, 0);
        // With a count of 0 the loop below would not run and the test would pass without trying a
        // failure.
        ASSERT_GE(allocations, 1u);
        for (uint64_t failing = 1; failing <= allocations; ++failing) {
            SCOPED_TRACE(failing);
            // The countdown selects which allocation fails, counted from here: 1 is the first, 2
            // the second.
            pixwell::setAllocationFailureCountdown(failing);
            EXPECT_EQ(conversions[which](), nullptr);
            // The countdown is shared state, so it is set back to 0 before anything else can
            // allocate through the library.
            pixwell::setAllocationFailureCountdown(0);
            EXPECT_EQ(color, colorBefore);
            // Success changes these rows but failure must not, so the conversion has to obtain its
            // memory before it adds the first share.
            EXPECT_EQ(gray, grayBefore);
        }
    }
}

// ---- Against the reference model ---------------------------------------------

TEST(ConvertRandomised, AllThreeMatchTheReferenceByteForByte) {
    std::mt19937 random(2024);
    auto below = [&](int limit) { return static_cast<int>(random() % limit); };
    // Widths up to 70 pass through every remainder of the 4-byte gray rounding and of the 32-pixel
    // bit rounding, and reach bit rows of 12 bytes.
    for (int width = 1; width <= 70; ++width) {
        for (int trial = 0; trial < 4; ++trial) {
            const int height = 1 + below(20);
            // The four trials combine both choices: 0 is tight and random, 1 padded and random, 2
            // tight and flat, 3 padded and flat. Padding is 1 to 9 bytes.
            const int padding24 = trial % 2 == 0 ? 0 : 1 + below(9);
            const int padding8 = trial % 2 == 0 ? 0 : 1 + below(9);
            const bool flat = trial >= 2;
            const int stride24 = 3 * width + padding24;
            const int stride8 = width + padding8;
            SCOPED_TRACE(::testing::Message() << "width " << width << " height " << height
                                              << " strides " << stride24 << "/" << stride8
                                              << (flat ? " flat" : " random"));
            const uint8_t flatValue = static_cast<uint8_t>(random());
            // Padding between rows is filled too, so in random trials a conversion that read it as
            // pixels would very likely differ from the reference.
            auto fill = [&](Bytes& bytes) {
                for (uint8_t& byte : bytes) {
                    byte = flat ? flatValue : static_cast<uint8_t>(random());
                }
            };
            Bytes color = sourceBuffer(height, stride24, 3 * width, 0);
            Bytes gray = sourceBuffer(height, stride8, width, 0);
            fill(color);
            fill(gray);
            const Bytes colorBefore = color;

            EXPECT_EQ(gray8(width, height, stride24, color),
                      reference::grayFrom24(width, height, stride24, color));
            EXPECT_EQ(bits24(width, height, stride24, color),
                      reference::bitsFrom24(width, height, stride24, color));
            EXPECT_EQ(color, colorBefore);

            // The copy must be taken before bits8 runs, because both the reference and the library
            // consume the rows they get. The last check then compares the two sets of sums,
            // padding included.
            Bytes expectedRows = gray;
            const Bytes expectedBits = reference::bitsFrom8(width, height, stride8, expectedRows);
            EXPECT_EQ(bits8(width, height, stride8, gray), expectedBits);
            EXPECT_EQ(gray, expectedRows);
        }
    }
}

}  // namespace

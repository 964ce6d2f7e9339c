// Host buffers larger than 2 GiB. A 32-bit process on a 64-bit system has
// 4 GiB of address space, so row starts and pixel bytes can lie 2^31 bytes
// or more past the pointer a host passes: those offsets must never be formed
// as negative 32-bit pointer offsets (the undefined-behaviour sanitizer of
// the 32-bit build reports any that is). The buffer is mapped without
// reserving memory, so only the few pages a case touches become real; where
// the system refuses such a mapping the tests skip themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"
#include "support/host_block.h"
#include "support/image_ptr.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;
constexpr int64_t kBufferBytes = 2 * kGiB + (int64_t{1} << 20);

uint8_t* mapHugeBuffer() {
#ifdef _WIN32
    return nullptr;
#else
    if (static_cast<uint64_t>(kBufferBytes) > SIZE_MAX) {
        return nullptr;
    }
    void* base = mmap(nullptr, static_cast<size_t>(kBufferBytes), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
#endif
}

class LargeBuffer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { base_ = mapHugeBuffer(); }
    static void TearDownTestSuite() {
#ifndef _WIN32
        if (base_ != nullptr) {
            munmap(base_, static_cast<size_t>(kBufferBytes));
        }
#endif
        base_ = nullptr;
    }
    void SetUp() override {
        if (base_ == nullptr) {
            GTEST_SKIP() << "the system gives no mapping of " << kBufferBytes << " bytes";
        }
    }
    static uint8_t& at(int64_t offset) { return base_[static_cast<size_t>(offset)]; }
    static uint8_t* pointerAt(int64_t offset) { return base_ + static_cast<size_t>(offset); }

    static uint8_t* base_;
};

uint8_t* LargeBuffer::base_ = nullptr;

// A distinct, non-trivial byte for every sample of the small pictures here.
uint8_t sampleByte(int32_t x, int32_t y, int32_t k) {
    return static_cast<uint8_t>(37 * x + 101 * y + 59 * k + 13);
}

// Where a picture's rows lie in the large buffer: the row the host points at
// starts at `firstRow`, the others `stride` bytes apart (negative strides go
// towards the start of the buffer).
struct Layout {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t bytesPerPixel;
    int64_t firstRow;
};

int64_t sampleOffset(const Layout& layout, int32_t x, int32_t y, int32_t k) {
    return layout.firstRow + static_cast<int64_t>(y) * layout.stride +
           static_cast<int64_t>(x) * layout.bytesPerPixel + k;
}

int32_t channelsOf(const Layout& layout) {
    return layout.bytesPerPixel < 3 ? layout.bytesPerPixel : 3;
}

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

// GetBitmap writes packed pixels of one to three bytes.
const Layout kPackedLayouts[] = {
    {"rows_past_2GiB_one_channel", 2, 3, static_cast<int32_t>(kGiB), 1, 0},
    {"rows_past_2GiB_two_channels", 2, 3, static_cast<int32_t>(kGiB), 2, 0},
    {"rows_past_2GiB_three_channels", 5, 3, static_cast<int32_t>(kGiB), 3, 0},
    {"bottom_up_rows_from_past_2GiB", 2, 3, -static_cast<int32_t>(kGiB), 3, 2 * kGiB},
};

// SetBitmap also steps over the bytes past the third of a pixel.
const Layout kSpreadLayouts[] = {
    {"rows_past_2GiB_four_byte_pixels", 5, 3, static_cast<int32_t>(kGiB), 4, 0},
    {"pixels_2GiB_apart", 3, 1, 1, static_cast<int32_t>(kGiB), 0},
};

class LargeBufferRows : public LargeBuffer, public ::testing::WithParamInterface<Layout> {};
using LargeBufferPackedRows = LargeBufferRows;

TEST_P(LargeBufferRows, SetBitmapReadsEverySampleWhereItLies) {
    const Layout& layout = GetParam();
    const int32_t channels = channelsOf(layout);
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            for (int32_t k = 0; k < channels; ++k) {
                at(sampleOffset(layout, x, y, k)) = sampleByte(x, y, k);
            }
        }
    }
    support::ImagePtr image = support::makeImage();
    ASSERT_EQ(SetBitmap(image.get(), layout.width, layout.height, layout.stride,
                        layout.bytesPerPixel, pointerAt(layout.firstRow)),
              0);
    // Packed rows read back give each pixel's bytes in the order they came.
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> packed(static_cast<size_t>(layout.width * layout.height * channels));
    ASSERT_EQ(GetBitmap(image.get(), &width, &height, layout.width * channels, channels,
                        packed.data()),
              0);
    ASSERT_EQ(width, layout.width);
    ASSERT_EQ(height, layout.height);
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            for (int32_t k = 0; k < channels; ++k) {
                EXPECT_EQ(packed[static_cast<size_t>((y * layout.width + x) * channels + k)],
                          sampleByte(x, y, k))
                    << "x " << x << " y " << y << " byte " << k;
            }
        }
    }
}

TEST_P(LargeBufferPackedRows, GetBitmapWritesEverySampleWhereItBelongs) {
    const Layout& layout = GetParam();
    const int32_t channels = channelsOf(layout);
    std::vector<uint8_t> packed;
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            for (int32_t k = 0; k < channels; ++k) {
                packed.push_back(sampleByte(x, y, k));
                at(sampleOffset(layout, x, y, k)) = 0;
            }
        }
    }
    support::ImagePtr image = support::makeImage();
    ASSERT_EQ(SetBitmap(image.get(), layout.width, layout.height, layout.width * channels,
                        channels, packed.data()),
              0);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_EQ(GetBitmap(image.get(), &width, &height, layout.stride, channels,
                        pointerAt(layout.firstRow)),
              0);
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            for (int32_t k = 0; k < channels; ++k) {
                EXPECT_EQ(at(sampleOffset(layout, x, y, k)), sampleByte(x, y, k))
                    << "x " << x << " y " << y << " byte " << k;
            }
        }
    }
}

std::string layoutName(const ::testing::TestParamInfo<Layout>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Packed, LargeBufferRows, ::testing::ValuesIn(kPackedLayouts), layoutName);
INSTANTIATE_TEST_SUITE_P(Spread, LargeBufferRows, ::testing::ValuesIn(kSpreadLayouts), layoutName);
INSTANTIATE_TEST_SUITE_P(Packed, LargeBufferPackedRows, ::testing::ValuesIn(kPackedLayouts),
                         layoutName);

// The conversions step through the source three bytes (24-bit) or one byte
// (8-bit) per pixel, whatever bytesPerPixel says, and take positive strides
// only; rows 2 GiB apart must give the same block as the same rows packed
// close together.
enum class Conversion { Gray8, Bits1From8, Bits1From24 };

struct ConversionCase {
    const char* name;
    Conversion conversion;
    int32_t width;
    int32_t height;
    int32_t stride;
    int64_t firstRow;
};

int32_t sourceBytesPerPixel(Conversion conversion) {
    return conversion == Conversion::Bits1From8 ? 1 : 3;
}

uint8_t* convert(Conversion conversion, int32_t width, int32_t height, int32_t stride,
                 uint8_t* pixels) {
    switch (conversion) {
        case Conversion::Gray8: return ConvertBmp24bpp_to_8bpp(width, height, stride, 3, pixels);
        case Conversion::Bits1From8:
            return ConvertBmp8bpp_to_1bpp(width, height, stride, 1, pixels);
        case Conversion::Bits1From24:
            return ConvertBmp24bpp_to_1bpp(width, height, stride, 3, pixels);
    }
    return nullptr;
}

size_t blockBytes(Conversion conversion, int32_t width, int32_t height) {
    const size_t rowBytes = conversion == Conversion::Gray8 ? static_cast<size_t>(width)
                                                            : (static_cast<size_t>(width) + 7) / 8;
    return ((rowBytes + 3) & ~size_t{3}) * static_cast<size_t>(height);
}

using support::takeBlock;

const ConversionCase kConversionCases[] = {
    {"gray_rows_past_2GiB", Conversion::Gray8, 5, 3, static_cast<int32_t>(kGiB), 0},
    {"diffusion_rows_past_2GiB", Conversion::Bits1From8, 11, 3, static_cast<int32_t>(kGiB), 0},
    {"color_to_bits_rows_past_2GiB", Conversion::Bits1From24, 11, 3, static_cast<int32_t>(kGiB),
     0},
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class LargeBufferConversions : public LargeBuffer,
                               public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(LargeBufferConversions, GiveTheBlockOfTheSameRowsPackedTogether) {
    const ConversionCase& c = GetParam();
    const int32_t rowBytes = c.width * sourceBytesPerPixel(c.conversion);
    std::vector<uint8_t> packed;
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t i = 0; i < rowBytes; ++i) {
            const uint8_t value = sampleByte(i, y, 0);
            packed.push_back(value);
            at(c.firstRow + static_cast<int64_t>(y) * c.stride + i) = value;
        }
    }
    const size_t bytes = blockBytes(c.conversion, c.width, c.height);
    const std::vector<uint8_t> expected =
        takeBlock(convert(c.conversion, c.width, c.height, rowBytes, packed.data()), bytes);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(takeBlock(convert(c.conversion, c.width, c.height, c.stride, pointerAt(c.firstRow)),
                        bytes),
              expected);
    // The 8-bit diffusion accumulates in its source rows: they must end alike.
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t i = 0; i < rowBytes; ++i) {
            EXPECT_EQ(at(c.firstRow + static_cast<int64_t>(y) * c.stride + i),
                      packed[static_cast<size_t>(y * rowBytes + i)])
                << "row " << y << " byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Conversions, LargeBufferConversions,
                         ::testing::ValuesIn(kConversionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A row of 2^31 - 1 pixels: every loop over it that steps by a vector's
// width ends within 32 pixels of the largest 32-bit value, where a step
// formed as x + lanes would overflow. The row is dark but for its last
// pixels, so Otsu's threshold makes exactly those light.
TEST(LargeRow, OtsuBinarizationOfTheWidestRowMarksOnlyItsLightEnd) {
    // A mapping of its own: the fixture's buffer holds other cases' bytes.
    uint8_t* row = mapHugeBuffer();
    if (row == nullptr) {
        GTEST_SKIP() << "the system gives no mapping of " << kBufferBytes << " bytes";
    }
    constexpr int32_t width = INT32_MAX;
    constexpr int32_t light = 5;
    for (int32_t x = width - light; x < width; ++x) {
        row[x] = 200;
    }
    uint8_t* block = BinarizeBmp8bpp_to_1bpp(width, 1, width, 1, row, PIXWELL_THRESHOLD_OTSU, 0,
                                             0, 0.0f);
#ifndef _WIN32
    munmap(row, static_cast<size_t>(kBufferBytes));
#endif
    ASSERT_NE(block, nullptr);
    const size_t packed = (static_cast<size_t>(width) + 7) / 8;
    size_t firstSet = packed;
    for (size_t i = 0; i < packed && firstSet == packed; ++i) {
        if (block[i] != 0) firstSet = i;
    }
    const uint8_t last = block[packed - 1];
    support::takeBlock(block, 0);
    // Pixels 2^31 - 6 .. 2^31 - 2 are bits 2 to 6 of the last byte.
    EXPECT_EQ(firstSet, packed - 1);
    EXPECT_EQ(last, 0x3E);
}

}  // namespace

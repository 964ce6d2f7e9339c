// Extreme arguments a host could pass: sizes of 0, negative or near 2^31,
// strides negative or huge, non-finite floats, unknown methods. Each export
// must give its documented result without touching memory it was not given
// (the sanitizer build turns any stray access into a failure) and without
// asking for more memory than the picture it produces.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"
#include "support/bmp_headers.h"
#include "support/image_ptr.h"
#include "image/image.h"

// Under AddressSanitizer any single request above 1 GiB aborts the test:
// nothing here produces a picture anywhere near that size, so such a request
// means a size was not checked before it was used.
#if defined(__SANITIZE_ADDRESS__)
#define PIXWELL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXWELL_TEST_UNDER_ASAN 1
#endif
#endif
#ifdef PIXWELL_TEST_UNDER_ASAN
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=1024:allocator_may_return_null=0";
}
#endif

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

using support::ImagePtr;
using support::makeImage;

// A small three-channel picture, so that a refused load visibly drops it.
ImagePtr makeLoaded(int32_t width = 8, int32_t height = 6) {
    ImagePtr image = makeImage();
    std::vector<uint8_t> rows(size_t(width) * height * 3);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i] = uint8_t(i * 37 + 11);
    }
    SetBitmap(image.get(), width, height, width * 3, 3, rows.data());
    return image;
}

struct Size {
    int32_t width;
    int32_t height;
};

Size sizeOf(Pixwell* image) {
    Size size{-7, -7};
    GetBitmapInfo(image, &size.width, &size.height);
    return size;
}

// ---- Raw rows --------------------------------------------------------------

struct RefusedLoad {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
};

// None of these may read a pixel: they are passed without any.
const RefusedLoad kRefusedLoads[] = {
    {"NegativeWidth", -1, 4, 3},
    {"NegativeHeight", 4, -1, 3},
    {"BothNegative", -5, -5, 3},
    {"MostNegativeWidth", kMin, 1, 3},
    {"MostNegativeHeight", 1, kMin, 1},
    {"NegativeTimesNegativeIsPositive", kMin, -1, 3},
    {"ProductJustAbove2To31", 46341, 46341, 1},
    {"ProductWrapsToZero", 65536, 65536, 3},
    {"ProductWrapsToSmallPositive", 65537, 65537, 3},
    {"LargestSizes", kMax, kMax, 1},
    {"ZeroBytesPerPixel", 4, 4, 0},
    {"NegativeBytesPerPixel", 4, 4, -3},
    {"MostNegativeBytesPerPixel", 4, 4, kMin},
};

void PrintTo(const RefusedLoad& load, std::ostream* out) {
    *out << load.name;
}

class RefusedRawLoad : public ::testing::TestWithParam<RefusedLoad> {};

TEST_P(RefusedRawLoad, LeavesAnEmptyObjectWithoutReadingPixels) {
    const RefusedLoad& load = GetParam();
    ImagePtr image = makeLoaded();
    EXPECT_EQ(SetBitmap(image.get(), load.width, load.height, 3 * 4, load.bytesPerPixel, nullptr),
              0);
    const Size size = sizeOf(image.get());
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
    // An empty object writes nothing, whatever stride it is handed.
    uint8_t guard[4] = {1, 2, 3, 4};
    EXPECT_EQ(GetBitmap(image.get(), nullptr, nullptr, kMin, kMin, guard), 0);
    EXPECT_EQ(guard[0], 1);
    EXPECT_EQ(guard[3], 4);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedRawLoad, ::testing::ValuesIn(kRefusedLoads),
                         [](const auto& info) { return std::string(info.param.name); });

// A zero side empties the object but keeps the sizes given, so a host sees
// the shape it asked for; no pixel is read or written.
TEST(HostileRawRows, ZeroSidedLoadKeepsItsSizesAndHoldsNoPicture) {
    const Size shapes[] = {{0, 5}, {7, 0}, {0, 0}, {0, kMax}, {kMax, 0}};
    for (const Size shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height));
        ImagePtr image = makeLoaded();
        EXPECT_EQ(SetBitmap(image.get(), shape.width, shape.height, kMin, 3, nullptr), 0);
        const Size size = sizeOf(image.get());
        EXPECT_EQ(size.width, shape.width);
        EXPECT_EQ(size.height, shape.height);
        uint8_t guard = 0x5A;
        EXPECT_EQ(GetBitmap(image.get(), nullptr, nullptr, kMax, 3, &guard), 0);
        EXPECT_EQ(guard, 0x5A);
    }
}

// With a single row the stride never comes into play, and bytesPerPixel of
// GetBitmap is not used at all; neither may be turned into an address.
TEST(HostileRawRows, SingleRowIgnoresExtremeStrides) {
    const uint8_t row[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const int32_t strides[] = {kMin, kMin + 1, -1, 0, 1, kMax};
    for (const int32_t stride : strides) {
        SCOPED_TRACE("stride " + std::to_string(stride));
        ImagePtr image = makeLoaded();
        EXPECT_EQ(SetBitmap(image.get(), 3, 1, stride, 3, row), 0);
        uint8_t back[sizeof row] = {};
        int32_t width = 0, height = 0;
        EXPECT_EQ(GetBitmap(image.get(), &width, &height, stride, kMin, back), 0);
        EXPECT_EQ(width, 3);
        EXPECT_EQ(height, 1);
        EXPECT_EQ(0, std::memcmp(back, row, sizeof row));
    }
}

// A single pixel is the first byte run whatever the pixel step is.
TEST(HostileRawRows, SinglePixelIgnoresAHugeBytesPerPixel) {
    const uint8_t pixel[] = {10, 20, 30};
    ImagePtr image = makeImage();
    EXPECT_EQ(SetBitmap(image.get(), 1, 1, 3, kMax, pixel), 0);
    uint8_t back[3] = {};
    EXPECT_EQ(GetBitmap(image.get(), nullptr, nullptr, 3, 3, back), 0);
    EXPECT_EQ(0, std::memcmp(back, pixel, 3));
}

// Rows can be handed over bottom row first from the end of a buffer; a
// negative stride smaller than a row overlaps them and still stays inside.
TEST(HostileRawRows, NegativeStridesStayInsideTheBuffer) {
    const int32_t width = 4, height = 5;
    const int32_t strides[] = {-width * 3, -width * 3 - 5, -1};
    for (const int32_t stride : strides) {
        SCOPED_TRACE("stride " + std::to_string(stride));
        const size_t span = size_t(-int64_t{stride}) * (height - 1) + size_t(width) * 3;
        std::vector<uint8_t> source(span);
        for (size_t i = 0; i < span; ++i) {
            source[i] = uint8_t(i * 13 + 1);
        }
        const uint8_t* firstRow = source.data() + size_t(-int64_t{stride}) * (height - 1);
        ImagePtr image = makeImage();
        EXPECT_EQ(SetBitmap(image.get(), width, height, stride, 3, firstRow), 0);
        std::vector<uint8_t> back(span, 0);
        uint8_t* backFirstRow = back.data() + size_t(-int64_t{stride}) * (height - 1);
        EXPECT_EQ(GetBitmap(image.get(), nullptr, nullptr, stride, 3, backFirstRow), 0);
        if (stride <= -width * 3) {
            // Rows that do not overlap come back exactly.
            for (int32_t y = 0; y < height; ++y) {
                EXPECT_EQ(0, std::memcmp(firstRow + int64_t{y} * stride,
                                         backFirstRow + int64_t{y} * stride, size_t(width) * 3));
            }
        }
    }
}

// ---- Objects without a picture --------------------------------------------

// However an object came to hold no picture, the operations that need one
// refuse, the measure is 0, the writer writes nothing, and no amount slips
// past the zero test.
TEST(HostileEmptyObjects, RefuseEveryOperationThatNeedsAPicture) {
    struct Emptying {
        const char* name;
        int32_t width, height, bytesPerPixel;
    };
    const Emptying emptyings[] = {
        {"NeverLoaded", 0, 0, 0},  {"ZeroWidth", 0, 9, 3},      {"ZeroHeight", 9, 0, 1},
        {"NegativeWidth", -4, 4, 3}, {"ZeroBytesPerPixel", 4, 4, 0}, {"Overflow", 65536, 65536, 3},
    };
    const float amounts[] = {1.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min()};
    for (const Emptying& emptying : emptyings) {
        SCOPED_TRACE(emptying.name);
        ImagePtr image = makeLoaded();
        if (std::string(emptying.name) == "NeverLoaded") {
            image = makeImage();
        } else {
            SetBitmap(image.get(), emptying.width, emptying.height, 12, emptying.bytesPerPixel,
                      nullptr);
        }
        for (const float amount : amounts) {
            EXPECT_EQ(Sharpen5(image.get(), amount), E_INVALIDARG) << amount;
            EXPECT_EQ(Sharpen9(image.get(), amount), E_INVALIDARG) << amount;
        }
        EXPECT_EQ(Sharpen5(image.get(), -0.0f), 0);
        EXPECT_EQ(Sharpen9(image.get(), 0.0f), 0);
        int32_t measure = -1;
        EXPECT_EQ(GetSharpness(image.get(), 4, 4, 1e9f, 1e9f, 0, &measure), 0);
        EXPECT_EQ(measure, 0);
        EXPECT_EQ(Resample(image.get(), 0, 0, 1e9f, 1e9f, 0, 1, PIXWELL_WINDOW_COPY),
                  E_INVALIDARG);
        EXPECT_EQ(Resample(image.get(), 0, 0, 10, 10, 0.5f, 2, PIXWELL_CUBIC), E_INVALIDARG);
        EXPECT_EQ(RemoveBlackMargin(image.get()), E_INVALIDARG);
        uint32_t capacity = 77;
        uint8_t buffer[77] = {};
        EXPECT_EQ(GetBitmapImage(image.get(), &capacity, buffer), 0);
        EXPECT_EQ(capacity, 77u);
    }
}

// ---- Extension exports ------------------------------------------------------

// Unlike the sixteen, every extension that takes an image tests the pointer.
TEST(HostileExtensions, NullImageIsRefusedByEveryExtension) {
    float angle = 0;
    int32_t a = 0, b = 0, c = 0, d = 0;
    int32_t report[PIXWELL_CLEAN_REPORT_COUNT] = {};
    EXPECT_EQ(MeasureSkew(nullptr, 0.2f, &angle, &a), E_INVALIDARG);
    EXPECT_EQ(FindContentBox(nullptr, 100, &a, &b, &c, &d), E_INVALIDARG);
    EXPECT_EQ(RemoveDarkMargin(nullptr, 100), E_INVALIDARG);
    EXPECT_EQ(ResampleFill(nullptr, 4, 4, 8, 8, 0.1f, 1, PIXWELL_CUBIC, 255), E_INVALIDARG);
    EXPECT_EQ(MeasureBorderLevel(nullptr, &a, &b), E_INVALIDARG);
    EXPECT_EQ(RemoveBed(nullptr, 40), E_INVALIDARG);
    EXPECT_EQ(FlattenBackground(nullptr, 8), E_INVALIDARG);
    EXPECT_EQ(CleanPage(nullptr, -1, -1, 0.2f, 0, report, &angle), E_INVALIDARG);
    EXPECT_EQ(MeasureOrientation(nullptr, &a, &b), E_INVALIDARG);
}

// A window copy that starts past the right (or bottom) border is cut to 0
// columns (rows) and still holds its planes. The measures find nothing in
// it, as FindContentBox finds it all border; the operations that change a
// picture leave it as it is.
TEST(HostileExtensions, PictureCutToNothingByAWindowCopyIsMeasuredAsEmpty) {
    struct Cut { const char* name; float centerX, centerY; };
    for (const Cut cut : {Cut{"ZeroWide", 100, 3}, Cut{"ZeroHigh", 4, 100}}) {
        SCOPED_TRACE(cut.name);
        ImagePtr image = makeLoaded(8, 6);
        ASSERT_EQ(Resample(image.get(), cut.centerX, cut.centerY, 5, 5, 0, 1,
                           PIXWELL_WINDOW_COPY),
                  0);
        const Size cutSize = sizeOf(image.get());
        ASSERT_EQ(std::min(cutSize.width, cutSize.height), 0);
        ASSERT_GT(std::max(cutSize.width, cutSize.height), 0);
        // The copy wrote none of the planes' values: only the fields and the
        // planes themselves are compared.
        struct Fields {
            const void* planes[3];
            int32_t channelCount, width, height, pixelCount;
            bool operator==(const Fields&) const = default;
        };
        auto fields = [](const Pixwell& object) {
            return Fields{{object.planes[0], object.planes[1], object.planes[2]},
                          object.channelCount, object.width, object.height, object.pixelCount};
        };
        const Fields before = fields(*image);
        int32_t left = -1, top = -1, width = -1, height = -1;
        EXPECT_EQ(FindContentBox(image.get(), 100, &left, &top, &width, &height), 1);
        EXPECT_EQ(width, cutSize.width);
        EXPECT_EQ(height, cutSize.height);
        float angle = 1;
        int32_t confidence = -1;
        EXPECT_EQ(MeasureSkew(image.get(), 0.2f, &angle, &confidence), 0);
        EXPECT_EQ(angle, 0.0f);
        EXPECT_EQ(confidence, 0);
        int32_t turn = -1;
        confidence = -1;
        EXPECT_EQ(MeasureOrientation(image.get(), &turn, &confidence), 0);
        EXPECT_EQ(turn, 0);
        EXPECT_EQ(confidence, 0);
        int32_t level = -1, paper = -1;
        EXPECT_EQ(MeasureBorderLevel(image.get(), &level, &paper), 0);
        EXPECT_EQ(level, 0);
        EXPECT_EQ(paper, 0);
        EXPECT_EQ(RemoveBed(image.get(), 200), 0);
        EXPECT_EQ(FlattenBackground(image.get(), -1), 0);
        EXPECT_EQ(CleanPage(image.get(), -1, -1, 0.2f, 0, nullptr, nullptr), E_INVALIDARG);
        EXPECT_TRUE(fields(*image) == before);
    }
}

// ---- BMP files --------------------------------------------------------------

struct BmpHeader {
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    uint32_t sizeImage;
};

// The 54 header bytes of an uncompressed file (reserved word and palette
// counts zero), followed by `rowBytes` bytes of 0x77.
std::vector<uint8_t> bmpFile(const BmpHeader& header, size_t rowBytes) {
    std::vector<uint8_t> file(54 + rowBytes, 0x77);
    std::fill_n(file.begin(), 54, 0);
    support::putBmpHeaders(file, {.width = header.width,
                                  .height = header.height,
                                  .bitCount = header.bitCount,
                                  .sizeImage = header.sizeImage,
                                  .xPels = 3780,
                                  .yPels = 3780});
    return file;
}

// Files below 8 bits per pixel load no channel but still size the planes
// for width x height; a few header bytes must not buy gigabytes of them.
TEST(HostileBmp, FilesWithoutChannelsMustHoldTheirRows) {
    const BmpHeader refused[] = {
        {4, 1 << 25, 0, 0},          // no bits a pixel: no row length at all
        {40000, 40000, 1, 1},        // a stated block far shorter than the rows
        {1 << 20, -(1 << 10), 4, 8},
        {1000, 1000, 7, 1},
    };
    for (const BmpHeader& header : refused) {
        SCOPED_TRACE(std::to_string(header.width) + " x " + std::to_string(header.height) +
                     " at " + std::to_string(header.bitCount) + " bits");
        const std::vector<uint8_t> file = bmpFile(header, 16);
        ImagePtr image = makeLoaded();
        EXPECT_EQ(SetBitmapImage(image.get(), file.data(), int32_t(file.size())), 1);
        const Size size = sizeOf(image.get());
        EXPECT_EQ(size.width, 8);
        EXPECT_EQ(size.height, 6);
    }
    // With the rows present such files load, whatever block length they state.
    const struct {
        BmpHeader header;
        size_t rowBytes;
    } loaded[] = {
        {{40, 3, 1, 0}, 3 * 8},       // the computed block: three padded rows
        {{40, -3, 1, 1}, 2 * 8 + 5},  // the last row needs no padding
        {{9, 2, 4, 0}, 2 * 8},
        {{17, 4, 0, 0}, 3 * 4 + 3},   // counted at one bit a pixel
    };
    for (const auto& file : loaded) {
        SCOPED_TRACE(std::to_string(file.header.bitCount) + " bits");
        const std::vector<uint8_t> bytes = bmpFile(file.header, file.rowBytes);
        ImagePtr image = makeLoaded();
        EXPECT_EQ(SetBitmapImage(image.get(), bytes.data(), int32_t(bytes.size())), 0);
        const Size size = sizeOf(image.get());
        EXPECT_EQ(size.width, file.header.width);
        EXPECT_EQ(size.height, std::abs(file.header.height));
        // One byte fewer and the rows are no longer all there.
        EXPECT_EQ(SetBitmapImage(image.get(), bytes.data(), int32_t(bytes.size() - 1)), 1);
    }
}

// ---- Resampling ---------------------------------------------------------------
// (Arguments the resampler refuses are one table in resample_test.cpp.)

constexpr float kHuge = std::numeric_limits<float>::max();

struct ResampleCall {
    const char* name;
    float centerX, centerY, windowWidth, windowHeight, angle, scale;
    int32_t method;
};

// Extreme but finite arguments that still describe a small output: each
// gives its picture, and its size is bounded by the window and the scale.
TEST(HostileResample, FiniteExtremesGiveSmallDefinedPictures) {
    const ResampleCall calls[] = {
        {"CenterFarBeyondTheEdges", 2e9f, -2e9f, 10, 10, 0.5f, 1.5f, PIXWELL_BILINEAR},
        {"CopyWindowFarOutside", 2e9f, 2e9f, 10, 10, 0, 1, PIXWELL_WINDOW_COPY},
        {"HugeAngle", 4, 3, 6, 6, 1e30f, 1, PIXWELL_CUBIC},
        {"HugeWindowClippedToThePicture", 4, 3, kHuge, kHuge, 0.2f, 1, PIXWELL_QUADRATIC},
        {"DenormalScale", 4, 3, 100, 100, 0.3f, std::numeric_limits<float>::denorm_min(),
         PIXWELL_CUBIC},
        {"ZeroWidthSeveralRows", 4, 3, 0, 1e9f, 0.3f, 0.5f, PIXWELL_CUBIC},
    };
    for (const ResampleCall& call : calls) {
        SCOPED_TRACE(call.name);
        ImagePtr image = makeLoaded();
        EXPECT_EQ(Resample(image.get(), call.centerX, call.centerY, call.windowWidth,
                           call.windowHeight, call.angle, call.scale, call.method),
                  0);
        const Size size = sizeOf(image.get());
        EXPECT_GE(size.width, 0);
        EXPECT_GE(size.height, 0);
        EXPECT_LE(int64_t{size.width} * size.height, 16 * 16);
        if (size.width > 0 && size.height > 0) {
            std::vector<uint8_t> rows(size_t(size.width) * size.height * 3);
            GetBitmap(image.get(), nullptr, nullptr, size.width * 3, 3, rows.data());
        }
    }
}

// A method outside -1..3 computes no pixel: the call succeeds with the
// size the method would have given and every value zero.
TEST(HostileResample, UnknownMethodsGiveTheSizeAndZeroPlanes) {
    ImagePtr reference = makeLoaded();
    ASSERT_EQ(Resample(reference.get(), 4, 3, 7, 5, 0.3f, 1.5f, PIXWELL_NEAREST), 0);
    const Size expected = sizeOf(reference.get());
    for (const int32_t method : {kMin, -2, 4, 99, kMax}) {
        SCOPED_TRACE(method);
        ImagePtr image = makeLoaded();
        EXPECT_EQ(Resample(image.get(), 4, 3, 7, 5, 0.3f, 1.5f, method), 0);
        const Size size = sizeOf(image.get());
        EXPECT_EQ(size.width, expected.width);
        EXPECT_EQ(size.height, expected.height);
        std::vector<uint8_t> rows(size_t(size.width) * size.height * 3, 0x5A);
        GetBitmap(image.get(), nullptr, nullptr, size.width * 3, 3, rows.data());
        EXPECT_EQ(rows, std::vector<uint8_t>(rows.size(), 0));
    }
}

// ---- BMP sizes ---------------------------------------------------------------

TEST(HostileBmp, SizesUpToTheFileHeaderAreRefusedWithoutReading) {
    for (const int32_t size : {kMin, -1, 0, 1, 14}) {
        SCOPED_TRACE(size);
        ImagePtr image = makeLoaded();
        EXPECT_EQ(SetBitmapImage(image.get(), nullptr, size), 1);
        EXPECT_EQ(sizeOf(image.get()).width, 8);
    }
}

}  // namespace

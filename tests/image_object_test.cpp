// The image object: creation, raw-row loading and storing, the queries.
// Plane contents are checked through the internal layout where the public
// readers cannot show them (values outside 0..255, untouched planes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "image/image.h"
#include "image/raw_rows.h"
#include "reference/image_reference.h"
#include "support/image_model.h"
#include "support/image_ptr.h"
#include "support/plane_access.h"

namespace {

using support::expectSameObject;
using support::ImagePtr;
using support::makeImage;

// Rows of `height` x `stride` bytes; `first` is row 0 (the last row in
// memory for a negative stride).
struct RowBuffer {
    std::vector<uint8_t> bytes;
    uint8_t* first;
    RowBuffer(int32_t rowBytes, int32_t height, int32_t stride, uint8_t fill)
        : bytes(static_cast<size_t>(std::max(1, height) * std::max(rowBytes, std::abs(stride))),
                fill) {
        first = bytes.data() + (stride < 0 ? std::max(0, height - 1) * static_cast<ptrdiff_t>(-stride) : 0);
    }
};

TEST(ImageObject, NewObjectIsEmptyWithThreeChannelsAndUnknownResolution) {
    ImagePtr image = makeImage();
    EXPECT_EQ(image->channelCount, 3);
    EXPECT_EQ(image->pixelCount, 0);
    for (void* plane : image->planes) EXPECT_EQ(plane, nullptr);
    int32_t width = -1, height = -1, dpiX = -1, dpiY = -1;
    EXPECT_EQ(GetBitmapInfo(image.get(), &width, &height), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(GetBitmapInfoDpi(image.get(), &dpiX, &dpiY), 0);
    EXPECT_EQ(dpiX, 0);
    EXPECT_EQ(dpiY, 0);
    EXPECT_EQ(image->resolutionScale, 1.0f);
    uint8_t untouched[4] = {7, 7, 7, 7};
    EXPECT_EQ(GetBitmap(image.get(), nullptr, nullptr, 4, 3, untouched), 0);
    EXPECT_EQ(untouched[0], 7);
}

TEST(ImageObject, DestroyAcceptsNull) {
    DestroyPixwell(nullptr);
}

TEST(ImageObject, CreateReturnsNullWhenMemoryRunsOut) {
    pixwell::setAllocationFailureCountdown(1);
    Pixwell* image = CreatePixwell();
    pixwell::setAllocationFailureCountdown(0);
    EXPECT_EQ(image, nullptr);
}

struct MappingCase {
    int32_t bytesPerPixel;
    int32_t channelCount;
    int32_t plane0, plane1, plane2;  // -1: not written
};

// Pixel bytes 10, 20, 30, 40, 50: byte p goes to plane channelCount - 1 - p.
TEST(ImageObject, SetBitmapPutsPixelByteIntoPlaneCountedFromTheEnd) {
    const MappingCase cases[] = {
        {1, 1, 10, -1, -1}, {2, 2, 20, 10, -1}, {3, 3, 30, 20, 10},
        {4, 3, 30, 20, 10}, {5, 3, 30, 20, 10},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.bytesPerPixel);
        ImagePtr image = makeImage();
        const uint8_t first[] = {1, 2, 3, 4, 5};
        SetBitmap(image.get(), 1, 1, 8, 5, first);  // marks every plane
        const uint8_t pixel[] = {10, 20, 30, 40, 50};
        EXPECT_EQ(SetBitmap(image.get(), 1, 1, 8, c.bytesPerPixel, pixel), 0);
        EXPECT_EQ(image->channelCount, c.channelCount);
        const int32_t expected[] = {c.plane0, c.plane1, c.plane2};
        const int32_t earlier[] = {3, 2, 1};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(pixwell::planeValue(*image, k, 0), expected[k] < 0 ? earlier[k] : expected[k]) << k;
        }
        uint8_t out[6] = {0, 0, 0, 0, 0, 99};
        GetBitmap(image.get(), nullptr, nullptr, 8, c.bytesPerPixel, out);
        EXPECT_EQ(0, std::memcmp(out, pixel, static_cast<size_t>(c.channelCount)));
        EXPECT_EQ(out[c.channelCount], 0) << "pixel step is channelCount, not bytesPerPixel";
    }
}

TEST(ImageObject, GetBitmapWritesLowEightBitsOfPlaneValues) {
    ImagePtr image = makeImage();
    const uint8_t pixels[4] = {};
    SetBitmap(image.get(), 4, 1, 4, 1, pixels);
    const int32_t values[] = {300, -1, 256, INT32_MIN + 7};
    std::memcpy(support::writablePlane(*image, 0), values, sizeof values);
    uint8_t out[4] = {};
    GetBitmap(image.get(), nullptr, nullptr, 4, 1, out);
    const uint8_t expected[] = {44, 255, 0, 7};
    EXPECT_EQ(0, std::memcmp(out, expected, 4));
}

TEST(ImageObject, GetBitmapLeavesRowPaddingAndReportsSizeWithNullPixels) {
    ImagePtr image = makeImage();
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SetBitmap(image.get(), 2, 2, 6, 3, pixels);
    int32_t width = 0, height = 0;
    EXPECT_EQ(GetBitmap(image.get(), &width, &height, 8, 3, nullptr), 0);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    GetBitmap(image.get(), nullptr, nullptr, 8, 3, out);
    const uint8_t expected[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));
}

TEST(ImageObject, NegativeStrideTakesAndPutsRowOneBelowRowZero) {
    ImagePtr image = makeImage();
    // Memory holds row 1 then row 0.
    const uint8_t memory[] = {21, 22, 0, 0, 11, 12, 0, 0};
    SetBitmap(image.get(), 2, 2, -4, 1, memory + 4);
    EXPECT_EQ(pixwell::planeValue(*image, 0, 0), 11);
    EXPECT_EQ(pixwell::planeValue(*image, 0, 2), 21);
    uint8_t out[8] = {};
    GetBitmap(image.get(), nullptr, nullptr, -4, 1, out + 4);
    EXPECT_EQ(0, std::memcmp(out, memory, sizeof out));
}

TEST(ImageObject, PlanesAreReallocatedOnlyWhenPixelCountChanges) {
    ImagePtr image = makeImage();
    std::vector<uint8_t> pixels(64, 5);
    SetBitmap(image.get(), 6, 2, 18, 3, pixels.data());
    void* const before[] = {image->planes[0], image->planes[1], image->planes[2]};
    const uint64_t allocations = pixwell::allocationCount();
    SetBitmap(image.get(), 4, 3, 4, 1, pixels.data());
    EXPECT_EQ(pixwell::allocationCount(), allocations);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(image->planes[k], before[k]);
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 3);
    EXPECT_EQ(image->pixelCount, 12);

    SetBitmap(image.get(), 5, 3, 5, 1, pixels.data());
    EXPECT_EQ(image->pixelCount, 15);
    EXPECT_GT(pixwell::allocationCount(), allocations);

    // A load of no pixels drops the planes but keeps the size given.
    SetBitmap(image.get(), 0, 3, 0, 2, pixels.data());
    EXPECT_EQ(image->pixelCount, 0);
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 3);
    EXPECT_EQ(image->channelCount, 2);
}

// ---- Spare planes: the planes an operation replaced serve the next picture
// of the same pixel count, so repeated work touches no fresh memory.

std::vector<uint8_t> patternPixels(int32_t width, int32_t height, int32_t channels) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    return pixels;
}

void expectSamePicture(const Pixwell& expected, const Pixwell& image) {
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    ASSERT_EQ(image.pixelCount, expected.pixelCount);
    ASSERT_EQ(image.channelCount, expected.channelCount);
    ASSERT_EQ(image.sampleSize, expected.sampleSize);
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (int k = 0; k < image.channelCount && count > 0; ++k) {
        ASSERT_EQ(support::planeValues(image, k, count), support::planeValues(expected, k, count))
            << k;
    }
}

// The bytes a plane of `count` values takes in the picture's storage form.
int64_t bytesFor(const Pixwell& image, int64_t count) {
    return pixwell::planeBytes(count, image.sampleSize);
}

int heldSpares(const Pixwell& image) {
    int held = 0;
    for (int k = 0; k < 3; ++k) held += image.sparePlanes[k] != nullptr;
    return held;
}

TEST(SparePlanes, AlternatingPicturesObtainNoMemoryOnceBothSizesWereSeen) {
    const std::vector<uint8_t> pixels = patternPixels(40, 30, 3);
    ImagePtr image = makeImage();
    ImagePtr twin = makeImage();
    SetBitmap(image.get(), 40, 30, 120, 3, pixels.data());
    ASSERT_EQ(Resample(image.get(), 20, 15, 20, 16, 0.3f, 1.0f, PIXWELL_BILINEAR), 0);
    // The loaded picture's planes are now spares of its pixel count.
    EXPECT_EQ(heldSpares(*image), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(image->spareCapacity[k],
                  pixwell::planeBytes(40 * 30, pixwell::loadedSampleSize()));
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const uint64_t allocations = pixwell::allocationCount();
        SetBitmap(image.get(), 40, 30, 120, 3, pixels.data());
        ASSERT_EQ(Resample(image.get(), 20, 15, 20, 16, 0.3f, 1.0f, PIXWELL_BILINEAR), 0);
        EXPECT_EQ(pixwell::allocationCount(), allocations);
        // The same calls on a new object give the same picture.
        SetBitmap(twin.get(), 40, 30, 120, 3, pixels.data());
        ASSERT_EQ(Resample(twin.get(), 20, 15, 20, 16, 0.3f, 1.0f, PIXWELL_BILINEAR), 0);
        expectSamePicture(*twin, *image);
    }
    // Sharpen5 of that size again and again: its one plane is the spare the
    // call before left.
    ASSERT_EQ(Sharpen5(image.get(), 0.7f), 0);
    ASSERT_EQ(Sharpen5(twin.get(), 0.7f), 0);
    for (int round = 0; round < 3; ++round) {
        const uint64_t allocations = pixwell::allocationCount();
        ASSERT_EQ(Sharpen5(image.get(), 0.7f), 0);
        EXPECT_EQ(pixwell::allocationCount(), allocations);
        ASSERT_EQ(Sharpen5(twin.get(), 0.7f), 0);
        expectSamePicture(*twin, *image);
    }
}

std::vector<int64_t> spareCapacities(const Pixwell& image) {
    std::vector<int64_t> held;
    for (int k = 0; k < 3; ++k) {
        if (image.sparePlanes[k] != nullptr) held.push_back(image.spareCapacity[k]);
    }
    std::sort(held.begin(), held.end());
    return held;
}

// A page after page that changes size at every step obtains no memory once
// the planes have grown to the largest step: a smaller need takes a larger
// spare. (The second page still replaces the one plane Sharpen5 left that
// was sized for the load, not for the turn.)
TEST(SparePlanes, APipelineOfChangingSizesObtainsNoMemoryAfterItsFirstPages) {
    const std::vector<uint8_t> page = patternPixels(64, 48, 3);
    auto run = [&](Pixwell* image) {
        SetBitmap(image, 64, 48, 64 * 3, 3, page.data());
        // Cubic keeps every step in bytes (a bilinear turn may extrapolate
        // past 0..255 at the border and come out in the wide form, whose
        // planes the byte steps cannot reuse within the bound).
        ASSERT_EQ(Resample(image, 32, 24, 70, 52, 0.05f, 1.0f, PIXWELL_CUBIC), 0);
        ASSERT_EQ(Resample(image, 30, 22, 56, 40, 0.0f, 1.0f, PIXWELL_WINDOW_COPY), 0);
        ASSERT_EQ(Sharpen5(image, 0.5f), 0);
    };
    ImagePtr image = makeImage();
    run(image.get());
    run(image.get());
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const uint64_t allocations = pixwell::allocationCount();
        run(image.get());
        EXPECT_EQ(pixwell::allocationCount(), allocations);
        ImagePtr twin = makeImage();
        run(twin.get());
        expectSamePicture(*twin, *image);
        // Bounded: the picture's planes and the spares each at most twice
        // the picture.
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(image->planeCapacity[k], 2 * bytesFor(*image, image->pixelCount));
        }
        for (int64_t capacity : spareCapacities(*image)) {
            EXPECT_LE(capacity, 2 * bytesFor(*image, image->pixelCount));
        }
    }
}

TEST(SparePlanes, TheyServeNeedsWithinTwiceTheirSizeAndGoWhenTwoPicturesAreSmaller) {
    const std::vector<uint8_t> pixels = patternPixels(40, 30, 3);
    ImagePtr image = makeImage();
    SetBitmap(image.get(), 40, 30, 120, 3, pixels.data());
    // A picture that fits the planes (1200 values for 900) is loaded into
    // them and leaves no spare.
    void* const loaded[3] = {image->planes[0], image->planes[1], image->planes[2]};
    SetBitmap(image.get(), 30, 30, 90, 3, pixels.data());
    EXPECT_EQ(heldSpares(*image), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(image->planes[k], loaded[k]);
    // Less than half: new planes; the old ones become spares.
    SetBitmap(image.get(), 10, 30, 30, 3, pixels.data());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(image->planeCapacity[k], bytesFor(*image, 10 * 30));
    EXPECT_EQ(spareCapacities(*image), std::vector<int64_t>(3, bytesFor(*image, 1200)));
    // A need in reach of the spares takes them rather than new memory.
    uint64_t allocations = pixwell::allocationCount();
    SetBitmap(image.get(), 20, 30, 60, 3, pixels.data());
    ASSERT_EQ(Resample(image.get(), 10, 15, 18, 14, 0.0f, 1.0f, PIXWELL_WINDOW_COPY), 0);
    EXPECT_EQ(pixwell::allocationCount(), allocations);
    EXPECT_EQ(spareCapacities(*image), std::vector<int64_t>(3, bytesFor(*image, 1200)));
    // Spares of more than twice both the new picture and the one before
    // it are released.
    ASSERT_EQ(Resample(image.get(), 5, 5, 8, 8, 0.0f, 1.0f, PIXWELL_WINDOW_COPY), 0);
    EXPECT_EQ(spareCapacities(*image), std::vector<int64_t>(3, bytesFor(*image, 300)));
    // No picture: nothing is kept.
    SetBitmap(image.get(), 0, 0, 0, 3, pixels.data());
    EXPECT_EQ(heldSpares(*image), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(image->planes[k], nullptr);
}

// Planes serve by bytes, whichever form held them: a wide plane of 4n
// values serves a narrow picture of 2n to 4n values, not one of n.
TEST(SparePlanes, ServeTheOtherFormByBytesAndLoadsReusePlanesThatFit) {
    using pixwell::kNarrowSample;
    using pixwell::kWideSample;
    const std::vector<uint8_t> pixels = patternPixels(120, 30, 3);
    ImagePtr image = makeImage();
    ImagePtr twin = makeImage();
    ASSERT_EQ(pixwell::setBitmapInForm(*image, 40, 30, 120, 3, pixels.data(), kWideSample), 0);
    const int64_t wideBytes = pixwell::planeBytes(1200, kWideSample);
    // The same size narrow: the wide planes are too large to hold it and
    // become spares.
    uint64_t allocations = pixwell::allocationCount();
    ASSERT_EQ(pixwell::setBitmapInForm(*image, 40, 30, 120, 3, pixels.data(), kNarrowSample), 0);
    EXPECT_EQ(pixwell::allocationCount(), allocations + 3);
    EXPECT_TRUE(pixwell::isNarrow(*image));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(image->planeCapacity[k], pixwell::planeBytes(1200, kNarrowSample));
    }
    EXPECT_EQ(spareCapacities(*image), std::vector<int64_t>(3, wideBytes));
    // Three times the values narrow: the wide spares hold that many bytes.
    allocations = pixwell::allocationCount();
    ASSERT_EQ(pixwell::setBitmapInForm(*image, 120, 30, 360, 3, pixels.data(), kNarrowSample), 0);
    EXPECT_EQ(pixwell::allocationCount(), allocations);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(image->planeCapacity[k], wideBytes);
    ASSERT_EQ(pixwell::setBitmapInForm(*twin, 120, 30, 360, 3, pixels.data(), kNarrowSample), 0);
    expectSamePicture(*twin, *image);
    // A narrow picture, then a wide one of a quarter the values, in place.
    void* const held[3] = {image->planes[0], image->planes[1], image->planes[2]};
    allocations = pixwell::allocationCount();
    ASSERT_EQ(pixwell::setBitmapInForm(*image, 119, 30, 360, 3, pixels.data(), kNarrowSample), 0);
    ASSERT_EQ(pixwell::setBitmapInForm(*image, 30, 30, 90, 3, pixels.data(), kWideSample), 0);
    EXPECT_EQ(pixwell::allocationCount(), allocations);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(image->planes[k], held[k]);
    EXPECT_FALSE(pixwell::isNarrow(*image));
    ASSERT_EQ(pixwell::setBitmapInForm(*twin, 30, 30, 90, 3, pixels.data(), kWideSample), 0);
    expectSamePicture(*twin, *image);
}

class SparePlanesOutOfMemory : public ::testing::Test {
protected:
    void TearDown() override { pixwell::setAllocationFailureCountdown(0); }
};

// One spare left by Sharpen5, two new planes needed by a resample of that
// size: a failure gives the spare back and leaves the picture as it was.
TEST_F(SparePlanesOutOfMemory, AFailureGivesBackTheSparesItTook) {
    const std::vector<uint8_t> pixels = patternPixels(24, 20, 3);
    ImagePtr image = makeImage();
    SetBitmap(image.get(), 24, 20, 72, 3, pixels.data());
    ASSERT_EQ(Sharpen5(image.get(), 1.0f), 0);
    ASSERT_EQ(heldSpares(*image), 1);
    ImagePtr expected = makeImage();
    SetBitmap(expected.get(), 24, 20, 72, 3, pixels.data());
    ASSERT_EQ(Sharpen5(expected.get(), 1.0f), 0);
    void* const spares[3] = {image->sparePlanes[0], image->sparePlanes[1],
                                image->sparePlanes[2]};
    void* const planes[3] = {image->planes[0], image->planes[1], image->planes[2]};
    for (uint64_t failing = 1; failing <= 2; ++failing) {
        SCOPED_TRACE(failing);
        pixwell::setAllocationFailureCountdown(failing);
        // Angle 0, scale 1: the window copy of the whole picture, same size.
        EXPECT_EQ(Resample(image.get(), 12, 10, 24, 20, 0.0f, 1.0f, PIXWELL_NEAREST),
                  E_OUTOFMEMORY);
        pixwell::setAllocationFailureCountdown(0);
        expectSamePicture(*expected, *image);
        std::vector<void*> held(image->sparePlanes, image->sparePlanes + 3);
        std::vector<void*> before(spares, spares + 3);
        std::sort(held.begin(), held.end());
        std::sort(before.begin(), before.end());
        EXPECT_EQ(held, before);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(image->planes[k], planes[k]);
        }
    }
}

TEST(ImageObject, SetBitmapKeepsResolutionAndResetsScale) {
    ImagePtr image = makeImage();
    image->dpiX = 300;
    image->dpiY = 150;
    image->resolutionScale = 0.25f;
    const uint8_t pixel[3] = {};
    SetBitmap(image.get(), 1, 1, 3, 3, pixel);
    int32_t dpiX = 0, dpiY = 0;
    GetBitmapInfoDpi(image.get(), &dpiX, &dpiY);
    EXPECT_EQ(dpiX, 300);
    EXPECT_EQ(dpiY, 150);
    EXPECT_EQ(image->resolutionScale, 1.0f);
}

struct InvalidLoad {
    const char* name;
    int32_t width, height, bytesPerPixel;
};

TEST(ImageObject, InvalidSizesLeaveNoPictureAndReturnZero) {
    const InvalidLoad cases[] = {
        {"negative width", -2, 3, 3},       {"negative height", 2, -3, 3},
        {"zero bytes per pixel", 2, 3, 0},  {"negative bytes per pixel", 2, 3, -4},
        {"overflowing count", 65536, 65536, 1}, {"count past int32", 46341, 46341, 1},
    };
    const uint8_t pixels[32] = {};
    for (const InvalidLoad& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = makeImage();
        SetBitmap(image.get(), 2, 2, 6, 3, pixels);
        EXPECT_EQ(SetBitmap(image.get(), c.width, c.height, 0, c.bytesPerPixel, pixels), 0);
        EXPECT_EQ(image->width, 0);
        EXPECT_EQ(image->height, 0);
        EXPECT_EQ(image->pixelCount, 0);
        for (void* plane : image->planes) EXPECT_EQ(plane, nullptr);
    }
}

TEST(ImageObject, FailedPlaneAllocationLeavesNoPicture) {
    const uint8_t pixels[64] = {};
    for (uint64_t failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        ImagePtr image = makeImage();
        SetBitmap(image.get(), 2, 2, 6, 3, pixels);
        pixwell::setAllocationFailureCountdown(failing);
        EXPECT_EQ(SetBitmap(image.get(), 3, 3, 9, 3, pixels), 0);
        pixwell::setAllocationFailureCountdown(0);
        EXPECT_EQ(image->pixelCount, 0);
        EXPECT_EQ(image->width, 0);
        EXPECT_EQ(image->height, 0);
        // Still usable.
        SetBitmap(image.get(), 3, 3, 9, 3, pixels);
        EXPECT_EQ(image->pixelCount, 9);
    }
}

// Both storage forms, the loaded one and the other through the test hook,
// one object switching between them: the same values and the same rows.
TEST(ImageObject, RandomLoadsAndStoresAgreeWithPlainModel) {
    std::mt19937 random(20261222);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    ImagePtr image = makeImage();
    reference::Image model;
    for (int round = 0; round < 1200; ++round) {
        SCOPED_TRACE(round);
        // Widths past two vector groups of pixels, with a partial group.
        const int32_t width = pick(0, 1) ? pick(0, 13) : pick(14, 40);
        const int32_t height = pick(0, 7), bytesPerPixel = pick(1, 5);
        const int32_t sampleSize = pick(0, 1) ? pixwell::kNarrowSample : pixwell::kWideSample;
        SCOPED_TRACE(sampleSize == pixwell::kNarrowSample ? "narrow" : "wide");
        const int32_t rowBytes = width * bytesPerPixel;
        const int32_t stride = (rowBytes + pick(0, 5)) * (pick(0, 1) ? -1 : 1);
        RowBuffer source(rowBytes, height, stride, 0);
        for (uint8_t& byte : source.bytes) byte = static_cast<uint8_t>(pick(0, 255));
        EXPECT_EQ(pixwell::setBitmapInForm(*image, width, height, stride, bytesPerPixel,
                                           source.first, sampleSize),
                  0);
        reference::setBitmap(model, width, height, stride, bytesPerPixel, source.first);
        expectSameObject(*image, model);
        if (image->pixelCount > 0) {
            EXPECT_EQ(image->sampleSize, sampleSize);
        }

        const int32_t rowOut = width * image->channelCount;
        const int32_t outStride = (rowOut + pick(0, 6)) * (pick(0, 1) ? -1 : 1);
        const uint8_t fill = static_cast<uint8_t>(pick(0, 255));
        RowBuffer actual(rowOut, height, outStride, fill), expected(rowOut, height, outStride, fill);
        int32_t w1 = -1, h1 = -1, w2 = -1, h2 = -1;
        EXPECT_EQ(GetBitmap(image.get(), &w1, &h1, outStride, pick(-3, 9), actual.first), 0);
        reference::getBitmap(model, &w2, &h2, outStride, expected.first);
        EXPECT_EQ(w1, w2);
        EXPECT_EQ(h1, h2);
        ASSERT_EQ(actual.bytes, expected.bytes);
        int32_t infoWidth = -1, infoHeight = -1;
        GetBitmapInfo(image.get(), &infoWidth, &infoHeight);
        EXPECT_EQ(infoWidth, model.width);
        EXPECT_EQ(infoHeight, model.height);
    }
}

}  // namespace

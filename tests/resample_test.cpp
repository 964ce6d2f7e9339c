/*
 * Drives Resample through its public call and checks refusals, window copies, kernel values,
 * memory use and the storage form of the result. Most tests load a picture whose values name their
 * own coordinates, resample it in place, and read back from the values which source pixel each
 * output pixel came from. Others run the same arguments through reference::resample on a copy
 * taken before the call and demand equal values. The failure tests arm an allocation countdown
 * just before the call, disarm it just after, and compare the object with a snapshot. The last
 * part draws pictures and arguments from a fixed seed and repeats them for the storage forms of
 * the source.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "image/image.h"
#include "reference/geometry_reference.h"
#include "support/geometry_pictures.h"
#include "support/image_ptr.h"
#include "support/object_snapshot.h"
#include "support/plane_access.h"

namespace {

using support::Snapshot;
using support::toReference;

// Far larger than the pictures loaded here, the largest being 100 x 80, so with the center inside
// the picture the window cuts nothing away and the turned and scaled picture sets the output size.
constexpr float kUnlimited = 1000.0f;

// A picture whose pixels name themselves: plane 0 holds x + 1, plane 1
// holds y + 1 and plane 2 a mix, so 0 only appears where nothing was sampled.
struct Fixture {
    // Until loadCoordinates runs the object holds no picture. ObjectWithoutPictureIsRejected calls
    // Resample in just this state.
    support::ImagePtr image = support::makeImage();

    // Sides must stay at 255 or less: the values are stored as bytes, so x = 255 would wrap to 0
    // and look like a position where nothing was sampled. A side of 0 is allowed and gives an
    // empty byte vector. ASSERT_EQ leaves only this helper when it fails, not the test that called
    // it.
    void loadCoordinates(int32_t width, int32_t height, int32_t bytesPerPixel = 3) {
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // The third value lies in 1 .. 250, so it is never 0 either. For x = 30, y = 30 it
                // is 1 + (210 + 90) % 250 = 51.
                const uint8_t planeValues[3] = {static_cast<uint8_t>(x + 1),
                                                static_cast<uint8_t>(y + 1),
                                                static_cast<uint8_t>(1 + (x * 7 + y * 3) % 250)};
                // Bytes go in with the highest plane first, because SetBitmap puts the last byte
                // of a pixel in plane 0. With three channels the order is plane 2, 1, 0; with one
                // channel the single byte is x + 1. Without the reversal, value(0, x, y) would
                // return the mix instead of the column.
                for (int32_t p = 0; p < bytesPerPixel; ++p) {
                    bytes.push_back(planeValues[bytesPerPixel - 1 - p]);
                }
            }
        }
        ASSERT_EQ(SetBitmap(image.get(), width, height, width * bytesPerPixel, bytesPerPixel,
                            bytes.data()),
                  0);
    }

    int32_t width() const { return image->width; }
    int32_t height() const { return image->height; }
    // The index uses the object's present width, so after a Resample the coordinates are those of
    // the output. The cast comes before the multiplication, which is therefore done in size_t. The
    // caller must keep x and y inside the picture, as nothing here checks them.
    int32_t value(int channel, int32_t x, int32_t y) const {
        return pixwell::planeValue(*image, channel, static_cast<size_t>(y) * image->width + x);
    }
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The largest finite float. It gets past a test for infinity or NaN, so a call with this scale has
// to be turned down for the size of its output.
constexpr float kHuge = std::numeric_limits<float>::max();

// One refused argument set. The method is left out because the test loops over methods itself. The
// name may occur twice in the table only with different picture sizes, since name and size
// together form the test's name.
struct RefusedCall {
    const char* name;
    int32_t pictureWidth, pictureHeight;
    float centerX, centerY, windowWidth, windowHeight, angle, scale;
    // E_INVALIDARG for arguments that make no sense, E_OUTOFMEMORY for sound arguments whose
    // output is too large. The tightest size case is 8 x 6 at scale 6690: 48 * 6690 * 6690 =
    // 2148292800, just above 2^31 = 2147483648.
    int32_t result;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCall. Without it a failing case would be printed as raw bytes.
void PrintTo(const RefusedCall& call, std::ostream* out) {
    *out << call.name << " on " << call.pictureWidth << "x" << call.pictureHeight;
}

// Arguments the resampler refuses, whatever the method. Sizes that reach
// 2^31 pixels or more are refused before any plane is requested.
const RefusedCall kRefusedCalls[] = {
    {"ZeroScale", 8, 6, 4, 3, 100, 100, 0.3f, 0.0f, E_INVALIDARG},
    {"ZeroScale", 100, 80, 50, 40, kUnlimited, kUnlimited, 0.3f, 0.0f, E_INVALIDARG},
    {"NegativeZeroScale", 8, 6, 4, 3, 100, 100, 0.3f, -0.0f, E_INVALIDARG},
    {"NegativeZeroScale", 100, 80, 50, 40, kUnlimited, kUnlimited, 0.3f, -0.0f, E_INVALIDARG},
    {"NegativeScale", 8, 6, 4, 3, 100, 100, 0.3f, -2, E_INVALIDARG},
    {"NegativeScale", 100, 80, 50, 40, kUnlimited, kUnlimited, 0.2f, -1.0f, E_INVALIDARG},
    {"NegativeScaleBeyondTheIntRange", 8, 6, 4, 3, 100, 100, 0, -1e30f, E_INVALIDARG},
    {"NaNCenterX", 8, 6, kNaN, 3, 100, 100, 0.3f, 2, E_INVALIDARG},
    {"NaNCenterX", 100, 80, kNaN, 40, kUnlimited, kUnlimited, 0, 1, E_INVALIDARG},
    {"NaNCenterY", 8, 6, 4, kNaN, 100, 100, 0.3f, 2, E_INVALIDARG},
    {"NaNWindowWidth", 8, 6, 4, 3, kNaN, 100, 0.3f, 2, E_INVALIDARG},
    {"NaNWindowHeight", 100, 80, 50, 40, kUnlimited, kNaN, 0, 1, E_INVALIDARG},
    {"NaNAngle", 8, 6, 4, 3, 100, 100, kNaN, 2, E_INVALIDARG},
    {"NaNAngle", 100, 80, 50, 40, kUnlimited, kUnlimited, kNaN, 1, E_INVALIDARG},
    {"NaNScale", 8, 6, 4, 3, 100, 100, 0.3f, kNaN, E_INVALIDARG},
    {"NegativeInfiniteCenterX", 8, 6, -kInf, 3, 100, 100, 0.3f, 2, E_INVALIDARG},
    {"NegativeInfiniteCenterY", 100, 80, 50, -kInf, kUnlimited, kUnlimited, 0, 1, E_INVALIDARG},
    {"InfiniteWindowWidth", 100, 80, 50, 40, kInf, kUnlimited, 0, 1, E_INVALIDARG},
    {"InfiniteWindowHeight", 8, 6, 4, 3, 100, kInf, 0.3f, 2, E_INVALIDARG},
    {"InfiniteAngle", 8, 6, 4, 3, 100, 100, kInf, 2, E_INVALIDARG},
    {"InfiniteAngle", 100, 80, 50, 40, kUnlimited, kUnlimited, kInf, 1, E_INVALIDARG},
    {"InfiniteScale", 8, 6, 4, 3, 100, 100, 0.3f, kInf, E_INVALIDARG},
    {"InfiniteScale", 100, 80, 50, 40, kUnlimited, kUnlimited, 0, kInf, E_INVALIDARG},
    {"NegativeWindowWidth", 8, 6, 4, 3, -10, 100, 0, 1, E_INVALIDARG},
    {"NegativeWindowWidth", 100, 80, 50, 40, -10, kUnlimited, 0.2f, 1.5f, E_INVALIDARG},
    {"NegativeWindowHeight", 100, 80, 50, 40, kUnlimited, -3, 0, 1, E_INVALIDARG},
    // 8 x 6 at 6690 is just over 2^31 pixels; 100 x 80 at 6000 is
    // 600000 x 480000; at 1e8 each side passes the int32 range, and at
    // 3e38 the float product is infinite.
    {"OutputJustOver2To31Pixels", 8, 6, 4, 3, 1e9f, 1e9f, 0, 6690, E_OUTOFMEMORY},
    {"OutputOver2To31Pixels", 8, 6, 4, 3, 100, 100, 0, 1e5f, E_OUTOFMEMORY},
    {"OutputOver2To31Pixels", 100, 80, 50, 40, kUnlimited, kUnlimited, 0.5f, 6000, E_OUTOFMEMORY},
    {"SidesBeyondTheIntRange", 100, 80, 50, 40, kUnlimited, kUnlimited, 0.5f, 1e8f, E_OUTOFMEMORY},
    {"ScaleBeyondTheIntRange", 8, 6, 4, 3, 100, 100, 0.3f, 1e30f, E_OUTOFMEMORY},
    {"InfiniteOutputArea", 100, 80, 50, 40, kUnlimited, kUnlimited, 0.5f, 3e38f, E_OUTOFMEMORY},
    {"LargestScale", 8, 6, 4, 3, 100, 100, 0, kHuge, E_OUTOFMEMORY},
};

class RefusedResample : public testing::TestWithParam<RefusedCall> {};

// An unknown method is no error in itself: UnknownMethodKeepsTheNewSizeWithZeroedPlanes expects 0
// for it. Getting the table's result for each method in the loop therefore shows that the
// arguments are judged before the method matters.
TEST_P(RefusedResample, LeavesTheObjectUntouchedAndAllocatesNothing) {
    const RefusedCall& call = GetParam();
    for (int32_t method : {-1, 0, 1, 2, 3, 7}) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        Fixture fixture;
        fixture.loadCoordinates(call.pictureWidth, call.pictureHeight);
        const Snapshot before(*fixture.image.get());
        // Read after the picture is loaded and again directly after the call, so that loading does
        // not count and a difference can only come from Resample.
        const uint64_t allocations = pixwell::allocationCount();
        EXPECT_EQ(Resample(fixture.image.get(), call.centerX, call.centerY, call.windowWidth,
                           call.windowHeight, call.angle, call.scale, method),
                  call.result);
        EXPECT_EQ(pixwell::allocationCount(), allocations);
        EXPECT_TRUE(Snapshot(*fixture.image.get()) == before);
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, RefusedResample, testing::ValuesIn(kRefusedCalls),
                         [](const testing::TestParamInfo<RefusedCall>& info) {
                             // Parameter names must be unique and hold only letters, digits and
                             // underscores. The size keeps repeated names apart, as in
                             // ZeroScale_8x6 and ZeroScale_100x80.
                             return std::string(info.param.name) + "_" +
                                    std::to_string(info.param.pictureWidth) + "x" +
                                    std::to_string(info.param.pictureHeight);
                         });

TEST(ResampleErrors, ObjectWithoutPictureIsRejected) {
    Fixture fixture;
    EXPECT_EQ(Resample(fixture.image.get(), 0, 0, 10, 10, 0, 1, PIXWELL_NEAREST), E_INVALIDARG);
    // A load with no columns succeeds and records 0 x 5, yet it counts as no picture. The refused
    // call must leave these sides as they are and not reset them to 0 x 0.
    fixture.loadCoordinates(0, 5);
    EXPECT_EQ(Resample(fixture.image.get(), 0, 0, 10, 10, 0, 1, PIXWELL_NEAREST), E_INVALIDARG);
    EXPECT_EQ(fixture.width(), 0);
    EXPECT_EQ(fixture.height(), 5);
}

TEST(ResampleErrors, ZeroWidthOutputWithHugeHeightHoldsNoPicture) {
    // A center far above the picture stretches the box to hold it: no
    // column, half a billion rows, nothing to compute or allocate.
    Fixture fixture;
    fixture.loadCoordinates(100, 80);
    EXPECT_EQ(Resample(fixture.image.get(), 50, -1e9f, 0.0f, 3e9f, 0, 0.5f, PIXWELL_NEAREST), 0);
    EXPECT_EQ(fixture.width(), 0);
    // Between 2^29 and 2^30 floats are 64 apart, so 1e9 plus the picture's 80 rows is held as
    // 1000000064, and half of that is 500000032. Exact arithmetic would give 500000040, so a
    // change to double in the size computation would show here.
    EXPECT_EQ(fixture.height(), 500000032);  // the float span, halved
    // The object now has a height but no column. A later operation must treat that as no picture
    // and not go by the height alone.
    EXPECT_EQ(Sharpen5(fixture.image.get(), 1.0f), E_INVALIDARG);
}

TEST(ResampleErrors, FailedPlaneAllocationKeepsTheOldPictureWhole) {
    for (int32_t method : {PIXWELL_WINDOW_COPY, PIXWELL_CUBIC}) {
        // Three channels need three new planes, so six rounds fail each of them once for either
        // form of the source: rounds 1 to 3 with a wide source, 4 to 6 with a narrow one. Round 5,
        // for example, fails the second plane of the narrow source.
        for (uint64_t failing = 1; failing <= 6; ++failing) {
            // A narrow source (after three failures) gets narrow planes.
            const bool narrow = failing > 3;
            Fixture fixture;
            fixture.loadCoordinates(100, 80);
            ASSERT_TRUE(narrow ? pixwell::narrowPicture(*fixture.image)
                                     : pixwell::widenPicture(*fixture.image));
            const uint64_t allocation = narrow ? failing - 3 : failing;
            const Snapshot before(*fixture.image.get());
            // Armed only after the picture is loaded, converted and recorded, so the count starts
            // with the first allocation of Resample itself.
            pixwell::setAllocationFailureCountdown(allocation);
            const int32_t result =
                Resample(fixture.image.get(), 50, 40, 30, 30, 0.4f, 1.5f, method);
            // Zero switches the countdown off. It has to happen before the checks, because the
            // second Resample below must be able to allocate again.
            pixwell::setAllocationFailureCountdown(0);
            EXPECT_EQ(result, E_OUTOFMEMORY) << "allocation " << failing;
            EXPECT_TRUE(Snapshot(*fixture.image.get()) == before) << "allocation " << failing;
            EXPECT_EQ(pixwell::isNarrow(*fixture.image), narrow);
            // Still whole and usable.
            EXPECT_EQ(Resample(fixture.image.get(), 50, 40, 30, 30, 0.4f, 1.5f, method), 0);
        }
    }
}

// Channels in use get new planes (their old values are the source); the
// planes of channels not in use hold nothing that is read, so the old ones
// serve again when they hold enough values and not more than twice as many.
TEST(ResampleMemory, OldPlanesOfChannelsNotInUseServeAgainWhenTheyFit) {
    // The count of allocations and the fate of plane 2 are checked separately: the first shows how
    // many planes were requested, the second that the old plane really went into the new picture.
    struct Case {
        const char* what;
        int32_t bytesPerPixel;
        float scale;
        uint64_t allocations;
        bool keepsUnusedPlanes;
    };
    // The old planes hold 100 * 80 = 8000 values. At scale 1 the 80 x 64 window gives a little
    // over 5000, so 8000 is enough and less than twice the need. At 1.5 it gives about 120 * 96 =
    // 11520, too many for the old planes; at 0.5 about 40 * 32 = 1280, so 8000 is more than twice
    // the need. With three channels no plane is spare.
    const Case cases[] = {
        {"one channel, same size", 1, 1.0f, 1, true},
        {"two channels, same size", 2, 1.0f, 2, true},
        {"three channels", 3, 1.0f, 3, false},
        {"one channel, larger output", 1, 1.5f, 3, false},
        {"one channel, far smaller output", 1, 0.5f, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fixture;
        fixture.loadCoordinates(100, 80, c.bytesPerPixel);
        // A second copy of the source. The first call replaces the fixture's picture, so the twin
        // supplies both the reference's input and the untouched object for the failing call at the
        // end.
        Fixture twin;
        twin.loadCoordinates(100, 80, c.bytesPerPixel);
        void* const unused = fixture.image->planes[2];
        const uint64_t before = pixwell::allocationCount();
        ASSERT_EQ(Resample(fixture.image.get(), 50, 40, 80, 64, 0.3f, c.scale, PIXWELL_BILINEAR), 0);
        EXPECT_EQ(pixwell::allocationCount() - before, c.allocations);
        EXPECT_EQ(fixture.image->planes[2] == unused, c.keepsUnusedPlanes);
        // The planes in use are what new planes would have held.
        reference::Picture expected = toReference(*twin.image);
        ASSERT_EQ(reference::resample(expected, 50, 40, 80, 64, 0.3f, c.scale, PIXWELL_BILINEAR),
                  0);
        ASSERT_EQ(fixture.width(), expected.width);
        ASSERT_EQ(fixture.height(), expected.height);
        for (int k = 0; k < c.bytesPerPixel; ++k) {
            for (int32_t n = 0; n < expected.width * expected.height; ++n) {
                ASSERT_EQ(pixwell::planeValue(*fixture.image, k, n), expected.planes[k][n]) << k << " " << n;
            }
        }
        // The one new plane failing leaves the object as it was.
        const Snapshot kept(*twin.image);
        pixwell::setAllocationFailureCountdown(1);
        EXPECT_EQ(Resample(twin.image.get(), 50, 40, 80, 64, 0.3f, c.scale, PIXWELL_BILINEAR),
                  E_OUTOFMEMORY);
        pixwell::setAllocationFailureCountdown(0);
        EXPECT_TRUE(Snapshot(*twin.image) == kept);
    }
}

// One window copy with its expected outcome. Output (x, y) must equal source (firstX + x, firstY +
// y) exactly, whichever method is named, so a row is fully described by its size and first source
// pixel.
struct CopyCase {
    const char* what;
    float centerX, centerY, windowWidth, windowHeight, angle, scale;
    int32_t method;
    int32_t width, height;    // kept size
    int32_t firstX, firstY;   // source pixel of output (0, 0)
    // Stated on its own because it can exceed width * height: the turned window keeps 91 x 80 =
    // 7280 pixels but reports 118 * 105 = 12390, and the starts beyond a border report 66 with one
    // side at 0. Code that walks the picture should use the sides, not this count.
    int32_t pixelCount;
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.what; }

std::string caseName(const testing::TestParamInfo<CopyCase>& info) {
    std::string name = info.param.what;
    for (char& ch : name) {
        // Turns "40 by 20 window" into 40_by_20_window, since GoogleTest accepts no spaces in a
        // parameter name. The cast is needed because isalnum is undefined for negative char
        // values.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

class WindowCopyExamples : public testing::TestWithParam<CopyCase> {};

TEST_P(WindowCopyExamples, CopiesTheStatedSourcePixels) {
    const CopyCase& c = GetParam();
    Fixture fixture;
    fixture.loadCoordinates(100, 80);
    ASSERT_EQ(Resample(fixture.image.get(), c.centerX, c.centerY, c.windowWidth, c.windowHeight,
                       c.angle, c.scale, c.method),
              0);
    ASSERT_EQ(fixture.width(), c.width);
    ASSERT_EQ(fixture.height(), c.height);
    EXPECT_EQ(fixture.image->pixelCount, c.pixelCount);
    // Where a kept side is 0 these loops do not run, and such a case checks only the sides and the
    // pixel count. For the 40 by 20 window, output (0, 0) must read 31 in planes 0 and 1, and the
    // last pixel (40, 20) must read 71 and 51.
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
            ASSERT_EQ(fixture.value(0, x, y), c.firstX + x + 1) << x << ", " << y;
            ASSERT_EQ(fixture.value(1, x, y), c.firstY + y + 1) << x << ", " << y;
            ASSERT_EQ(fixture.value(2, x, y), 1 + ((c.firstX + x) * 7 + (c.firstY + y) * 3) % 250);
        }
    }
}

// A window of 40 around x = 50 runs from 30 to 70 with both ends included, hence 41 columns, and
// 41 * 21 = 861. The near identity case has 0.0004 + 0.0004 = 0.0008, below the 0.001 limit, so it
// copies although it asks for the quadratic kernel. PIXWELL_WINDOW_COPY copies at any angle, as
// its 0.3 case shows.
INSTANTIATE_TEST_SUITE_P(
    Resample, WindowCopyExamples,
    testing::Values(
        CopyCase{"unlimited window", 50, 40, kUnlimited, kUnlimited, 0, 1, PIXWELL_CUBIC, 100, 80,
                 0, 0, 8000},
        CopyCase{"40 by 20 window", 50, 40, 40, 20, 0, 1, PIXWELL_BILINEAR, 41, 21, 30, 30, 861},
        CopyCase{"empty window", 50, 40, 0, 0, 0, 1, PIXWELL_NEAREST, 1, 1, 50, 40, 1},
        CopyCase{"near identity", 50, 40, 40, 20, 0.0004f, 1.0004f, PIXWELL_QUADRATIC, 41, 21,
                 30, 30, 861},
        CopyCase{"explicit copy of a turned window", 50, 40, kUnlimited, kUnlimited, 0.3f, 1,
                 PIXWELL_WINDOW_COPY, 91, 80, 9, 0, 118 * 105},
        CopyCase{"center left of the picture", -100, 40, 50, 50, 0, 1, PIXWELL_NEAREST, 26, 51,
                 0, 15, 26 * 51},
        CopyCase{"start beyond the right border", 150, 40, 10, 10, 0, 1, PIXWELL_WINDOW_COPY, 0,
                 11, 0, 0, 66},
        CopyCase{"start beyond the bottom border", 50, 200, 10, 10, 0, 1, PIXWELL_WINDOW_COPY, 11,
                 0, 0, 0, 66}),
    caseName);

TEST(ResampleMethodSwitch, JustAboveTheNearIdentityThresholdResamples) {
    Fixture fixture;
    fixture.loadCoordinates(100, 80);
    // 0.0006 + 0.0005 is not below 0.001: the cubic kernel runs, and the
    // origin column (position -1) is outside for it.
    ASSERT_EQ(Resample(fixture.image.get(), 50, 40, kUnlimited, kUnlimited, 0.0006f, 1.0005f,
                       PIXWELL_CUBIC),
              0);
    EXPECT_EQ(fixture.width(), 100);
    EXPECT_EQ(fixture.height(), 80);
    EXPECT_EQ(fixture.value(0, 0, 10), 0);
    // Value 10 names source column 9: a kernel samples one pixel before the output position, while
    // a copy would give 11 here. This tells the two paths apart even where the picture is covered.
    EXPECT_EQ(fixture.value(0, 10, 10), 10);
}

TEST(ResampleScaling, DoubleSizeBilinearExtrapolatesAtTheLeftBorder) {
    Fixture fixture;
    fixture.loadCoordinates(100, 80);
    ASSERT_EQ(
        Resample(fixture.image.get(), 50, 40, kUnlimited, kUnlimited, 0, 2, PIXWELL_BILINEAR), 0);
    ASSERT_EQ(fixture.width(), 200);
    ASSERT_EQ(fixture.height(), 160);
    // Row 0 samples y = -1 and, in the next loop, column 0 samples x = -1. Both lie a whole pixel
    // outside, so they stay 0. At -0.5 bilinear still reaches: the first two columns hold 1 and 2,
    // and 1.5 * 1 - 0.5 * 2 = 0.5.
    for (int32_t k = 0; k < 200; ++k) {
        EXPECT_EQ(fixture.value(0, k, 0), 0);
    }
    for (int32_t i = 0; i < 160; ++i) {
        EXPECT_EQ(fixture.value(0, 0, i), 0);
    }
    // Column k samples x = k / 2 - 1, where plane 0 holds x + 1.
    EXPECT_EQ(fixture.value(0, 1, 5), 1);     // x = -0.5 gives 0.5, rounded up
    EXPECT_EQ(fixture.value(0, 199, 5), 100); // x = 98.5 gives 99.5, rounded up
    EXPECT_EQ(fixture.value(1, 5, 1), 1);     // y = -0.5 in plane 1 likewise
}

TEST(ResampleScaling, HalfSizeQuadraticSamplesEverySecondPixelExactly) {
    Fixture fixture;
    fixture.loadCoordinates(100, 80);
    ASSERT_EQ(Resample(fixture.image.get(), 50, 40, kUnlimited, kUnlimited, 0, 0.5f,
                       PIXWELL_QUADRATIC),
              0);
    ASSERT_EQ(fixture.width(), 50);
    ASSERT_EQ(fixture.height(), 40);
    for (int32_t i = 0; i < 40; ++i) {
        for (int32_t k = 0; k < 50; ++k) {
            // Output 0 would sample position -1, which is outside. From 1 on the positions are
            // whole, up to 2 * 49 - 1 = 97 with value 98, so the kernel must return the source
            // value itself and no tolerance is allowed.
            if (k == 0 || i == 0) {
                ASSERT_EQ(fixture.value(0, k, i), 0);
            } else {
                ASSERT_EQ(fixture.value(0, k, i), 2 * k) << k;  // source column 2k - 1
                ASSERT_EQ(fixture.value(1, k, i), 2 * i) << i;
            }
        }
    }
}

// At 1 / 200 the slightly turned picture is about 107 / 200 = 0.54 pixels wide, which truncates to
// 0. The call succeeds all the same and leaves an object without a picture, which the later calls
// then refuse.
TEST(ResampleScaling, ScaleSoSmallThatSizesTruncateToZeroEmptiesTheObject) {
    Fixture fixture;
    fixture.loadCoordinates(100, 80);
    EXPECT_EQ(Resample(fixture.image.get(), 50, 40, kUnlimited, kUnlimited, 0.1f, 1.0f / 200,
                       PIXWELL_BILINEAR),
              0);
    // Starting from -1 shows that the zeros below were written by GetBitmapInfo.
    int32_t width = -1, height = -1;
    GetBitmapInfo(fixture.image.get(), &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(Resample(fixture.image.get(), 0, 0, 10, 10, 0.1f, 1, PIXWELL_BILINEAR), E_INVALIDARG);
    EXPECT_EQ(RemoveBlackMargin(fixture.image.get()), E_INVALIDARG);
}

TEST(ResampleRotation, QuarterTurnPutsTheRightColumnOnTop) {
    for (int32_t method : {PIXWELL_NEAREST, PIXWELL_BILINEAR, PIXWELL_QUADRATIC, PIXWELL_CUBIC}) {
        Fixture fixture;
        fixture.loadCoordinates(100, 80);
        ASSERT_EQ(Resample(fixture.image.get(), 50, 40, kUnlimited, kUnlimited,
                           static_cast<float>(std::numbers::pi / 2), 1, method),
                  0);
        ASSERT_EQ(fixture.width(), 80);
        ASSERT_EQ(fixture.height(), 100);
        // Output (k, i) lies at source column 99 - i, row k (origin (99, 0)).
        for (int32_t i = 0; i < 100; ++i) {
            for (int32_t k = 0; k < 80; ++k) {
                const int32_t column = fixture.value(0, k, i);
                const int32_t row = fixture.value(1, k, i);
                // Nearest must hit the exact pixel: output (0, 0) reads 100, source column 99, and
                // row value 1. The float nearest to a quarter turn is not exact, so sampled
                // positions may be slightly off the grid. The other kernels may therefore differ
                // by 1, and border positions that fall outside and hold 0 are passed over.
                if (method == PIXWELL_NEAREST) {
                    ASSERT_EQ(column, 100 - i) << k << ", " << i;
                    ASSERT_EQ(row, k + 1) << k << ", " << i;
                } else if (column != 0) {
                    ASSERT_LE(std::abs(column - (100 - i)), 1) << method << ": " << k << ", " << i;
                    ASSERT_LE(std::abs(row - (k + 1)), 1) << method << ": " << k << ", " << i;
                }
            }
        }
        // The loop above skips zeros, so an output with nothing sampled would pass it for the
        // interpolating kernels. This check at the middle rules that out.
        EXPECT_NE(fixture.value(0, 40, 50), 0) << "method " << method;
    }
}

TEST(ResamplePlanes, OnlyChannelsInUseAreWrittenButAllPlanesAreReplaced) {
    Fixture fixture;
    fixture.loadCoordinates(20, 10, 1);
    // Scale 1.5 alone makes 2.25 times as many pixels, so the planes of the 20 x 10 picture are
    // too small to serve again and even the two unused channels get new ones.
    void* const oldPlanes[3] = {fixture.image->planes[0], fixture.image->planes[1],
                                   fixture.image->planes[2]};
    ASSERT_EQ(Resample(fixture.image.get(), 10, 5, kUnlimited, kUnlimited, 0.2f, 1.5f,
                       PIXWELL_NEAREST),
              0);
    EXPECT_EQ(fixture.image->channelCount, 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NE(fixture.image->planes[k], nullptr);
        // Comparing addresses works because the old planes are still held while the new ones are
        // requested, as the failure tests also need; an old address cannot come back for a new
        // plane.
        EXPECT_NE(fixture.image->planes[k], oldPlanes[k]);
    }
    EXPECT_EQ(fixture.image->pixelCount, fixture.width() * fixture.height());
    EXPECT_NE(fixture.value(0, fixture.width() / 2, fixture.height() / 2), 0);
}

TEST(ResamplePlanes, UnknownMethodKeepsTheNewSizeWithZeroedPlanes) {
    for (int32_t method : {4, -2, 1000}) {
        Fixture fixture;
        fixture.loadCoordinates(100, 80);
        ASSERT_EQ(Resample(fixture.image.get(), 50, 40, 40, 20, 0.3f, 1, method), 0);
        const Pixwell& image = *fixture.image;
        // Guards the loops below, which would check nothing on an empty output.
        ASSERT_GT(image.pixelCount, 0);
        EXPECT_EQ(image.pixelCount, image.width * image.height);
        for (int k = 0; k < 3; ++k) {
            for (int32_t n = 0; n < image.pixelCount; ++n) {
                ASSERT_EQ(pixwell::planeValue(image, k, n), 0);
            }
        }
    }
}

TEST(ResamplePlanes, ResolutionIsNotAdjustedForTheScale) {
    Fixture fixture;
    fixture.loadCoordinates(100, 80);
    // The three values differ from each other, so a mix-up would show, and an adjustment for the
    // doubling would turn 300 and 200 into other numbers.
    fixture.image->dpiX = 300;
    fixture.image->dpiY = 200;
    fixture.image->resolutionScale = 1.5f;
    ASSERT_EQ(
        Resample(fixture.image.get(), 50, 40, kUnlimited, kUnlimited, 0, 2, PIXWELL_CUBIC), 0);
    int32_t dpiX = 0, dpiY = 0;
    GetBitmapInfoDpi(fixture.image.get(), &dpiX, &dpiY);
    EXPECT_EQ(dpiX, 300);
    EXPECT_EQ(dpiY, 200);
    EXPECT_EQ(fixture.image->resolutionScale, 1.5f);
}

// ---- Storage forms ---------------------------------------------------------

// A one-channel picture from its values, narrowed when `narrow` is set.
support::ImagePtr grayPicture(int32_t width, int32_t height, bool narrow,
                              uint8_t (*value)(int32_t x, int32_t y)) {
    support::ImagePtr image = support::makeImage();
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            bytes.push_back(value(x, y));
        }
    }
    // EXPECT instead of ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns the picture.
    EXPECT_EQ(SetBitmap(image.get(), width, height, width, 1, bytes.data()), 0);
    EXPECT_TRUE(narrow ? pixwell::narrowPicture(*image)
                             : pixwell::widenPicture(*image));
    return image;
}

// Neighbours differ by large steps that wrap around the byte range, for example x = 6 gives 222
// and x = 7 gives 259 - 256 = 3. Interpolating kernels thus have steep edges to work on, where a
// wrong weight or position changes the result.
uint8_t texture(int32_t x, int32_t y) { return static_cast<uint8_t>((x * 37 + y * 91) % 256); }

struct FormCase {
    const char* name;
    float angle;
    float scale;
    int32_t method;
};

// Every path of the resampler: each one keeps the source's form here (the
// bilinear interior of a narrow picture fits bytes).
// The copying methods keep the source's form; the clamping kernels write
// bytes whatever the source's form.
TEST(ResampleForms, EveryMethodWritesTheFormItsValuesNeed) {
    const FormCase cases[] = {
        {"window copy", 0.0f, 1.0f, PIXWELL_NEAREST},   {"nearest", 0.3f, 1.2f, PIXWELL_NEAREST},
        {"bilinear", 0.3f, 0.8f, PIXWELL_BILINEAR},     {"quadratic", 0.3f, 1.2f, PIXWELL_QUADRATIC},
        {"cubic", 0.3f, 1.2f, PIXWELL_CUBIC},           {"unturned cubic", 0.0f, 2.0f, PIXWELL_CUBIC},
        {"unknown method", 0.3f, 1.2f, 9},
    };
    for (const FormCase& c : cases) {
        for (const bool narrow : {false, true}) {
            support::ImagePtr image = grayPicture(40, 30, narrow, texture);
            reference::Picture expected = toReference(*image);
            // The window keeps the bilinear output inside the source.
            const float window = c.method == PIXWELL_BILINEAR ? 20.0f : kUnlimited;
            ASSERT_EQ(Resample(image.get(), 20, 15, window, window, c.angle, c.scale, c.method), 0);
            ASSERT_EQ(reference::resample(expected, 20, 15, window, window, c.angle, c.scale,
                                          c.method),
                      0);
            // A narrow source stays narrow in each of these cases. A wide source becomes narrow
            // only where the kernel clamps, so wide with nearest stays wide while wide with cubic
            // ends as bytes.
            EXPECT_EQ(pixwell::isNarrow(*image),
                      narrow || support::resampleClamps(c.method, c.angle, c.scale))
                << c.name;
            ASSERT_EQ(image->width * image->height, expected.width * expected.height) << c.name;
            EXPECT_EQ(support::planeValues(*image, 0, expected.planes[0].size()),
                      expected.planes[0])
                << c.name;
        }
    }
}

// Column 0 is 255 from row 3 down, column 1 is 0: at twice the size, output
// column 1 reads x = -0.5, where bilinear extrapolates to 1.5 * 255 = 382.5,
// below the rows that fit bytes.
uint8_t brightLeftEdgeBelow(int32_t x, int32_t y) { return x == 0 && y >= 3 ? 255 : 0; }

TEST(ResampleForms, BilinearExtrapolationPastTheByteRangeGivesSixteenBitPlanes) {
    support::ImagePtr image = grayPicture(8, 6, true, brightLeftEdgeBelow);
    reference::Picture expected = toReference(*image);
    ASSERT_EQ(Resample(image.get(), 4, 3, kUnlimited, kUnlimited, 0, 2, PIXWELL_BILINEAR), 0);
    ASSERT_EQ(reference::resample(expected, 4, 3, kUnlimited, kUnlimited, 0, 2, PIXWELL_BILINEAR),
              0);
    EXPECT_EQ(image->sampleSize, pixwell::kMidSample);
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 12);
    // Index 8 * 16 + 1 is row 8, column 1, and 382.5 + 0.5 gives 383. Row 7 samples y = 2.5 and
    // reaches only about 191, so row 8 is the first that leaves the byte range, and values already
    // produced for earlier rows must survive the change to 16 bits.
    EXPECT_EQ(pixwell::planeValue(*image, 0, 8 * 16 + 1), 383);  // x = -0.5, y = 3
    EXPECT_EQ(support::planeValues(*image, 0), expected.planes[0]);

    // Below 0 as well: 255 in column 1 gives -0.5 * 255 + 0.5, truncated.
    support::ImagePtr dark = grayPicture(8, 6, true, [](int32_t x, int32_t) -> uint8_t {
        return x == 1 ? 255 : 0;
    });
    ASSERT_EQ(Resample(dark.get(), 4, 3, kUnlimited, kUnlimited, 0, 2, PIXWELL_BILINEAR), 0);
    EXPECT_EQ(dark->sampleSize, pixwell::kMidSample);
    EXPECT_EQ(pixwell::planeValue(*dark, 0, 5 * 16 + 1), -127);
}

// The 16-bit output a narrow source gets when bilinear leaves 0..255 is
// obtained like any other: a failure leaves the narrow picture as it was.
TEST(ResampleForms, FailedSixteenBitOutputKeepsTheNarrowPictureWhole) {
    int failures = 0;
    // Each round fails one allocation later than the last until the call succeeds, so the number
    // of failures is the number of allocations the call makes. Success is expected in round 4; the
    // limit of 12 only ends the loop if that never comes.
    for (uint64_t failing = 1; failing <= 12; ++failing) {
        support::ImagePtr image = grayPicture(8, 6, true, brightLeftEdgeBelow);
        const Snapshot before(*image);
        pixwell::setAllocationFailureCountdown(failing);
        const int32_t result =
            Resample(image.get(), 4, 3, kUnlimited, kUnlimited, 0, 2, PIXWELL_BILINEAR);
        pixwell::setAllocationFailureCountdown(0);
        if (result == 0) {
            EXPECT_EQ(image->sampleSize, pixwell::kMidSample);
            break;
        }
        ++failures;
        EXPECT_EQ(result, E_OUTOFMEMORY) << "allocation " << failing;
        EXPECT_TRUE(Snapshot(*image) == before) << "allocation " << failing;
        EXPECT_TRUE(pixwell::isNarrow(*image)) << "allocation " << failing;
        // The retry runs without the countdown and shows that the picture kept after the failure
        // can still be resampled.
        EXPECT_EQ(Resample(image.get(), 4, 3, kUnlimited, kUnlimited, 0, 2, PIXWELL_BILINEAR), 0);
    }
    // The three 16-bit planes (the spares narrowing left are too small).
    EXPECT_EQ(failures, 3);
}

// A scan: paper near 250 with noise, a dark bed along the left and top
// edges, a few lines of ink. Turned bilinearly, its border extrapolates
// past 0..255 both ways, so the turn keeps 16-bit planes; every later step
// must read them exactly as the same values in wide planes.
std::vector<uint8_t> noisyScan(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * channels);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t p = 0; p < channels; ++p) {
                // Paper is 240 .. 255, the bed 0 .. 39 and ink 20 .. 49. The steep steps between
                // them, close to the edges, are what pushes extrapolated values out of 0 .. 255.
                // The generator's sequence is fixed by the standard, so a seed gives the same scan
                // everywhere.
                int32_t value = 240 + static_cast<int32_t>(random() % 16);
                if (x < 3 || y < 2) {
                    value = static_cast<int32_t>(random() % 40);
                } else if (y % 9 == 4 && x % 13 > 2) {
                    value = 20 + static_cast<int32_t>(random() % 30);
                }
                bytes[(static_cast<size_t>(y) * width + x) * channels + p] =
                    static_cast<uint8_t>(value);
            }
        }
    }
    return bytes;
}

// Compares values and not storage forms. The sides must be checked first, because the count taken
// from the wide picture is used to read both. A failure returns only from this helper, so callers
// wrap it in ASSERT_NO_FATAL_FAILURE to stop the test there.
void expectSameValues(const Pixwell& narrow, const Pixwell& wide, const char* step) {
    ASSERT_EQ(narrow.width, wide.width) << step;
    ASSERT_EQ(narrow.height, wide.height) << step;
    const size_t count = static_cast<size_t>(wide.width) * wide.height;
    for (int k = 0; k < wide.channelCount; ++k) {
        ASSERT_EQ(support::planeValues(narrow, k, count), support::planeValues(wide, k, count))
            << step << ", plane " << k;
    }
}

TEST(ResampleForms, ABilinearTurnOfANoisyScanKeepsSixteenBitPlanesThatLaterStepsReadExactly) {
    struct Turn {
        float angle;
        float scale;
    };
    const Turn turns[] = {{0.03f, 1.0f}, {-0.2f, 0.7f}, {0.5f, 1.6f}, {0.0f, 2.0f}};
    for (const int32_t channels : {1, 3}) {
        for (const Turn& turn : turns) {
            SCOPED_TRACE(testing::Message() << channels << " channels, angle " << turn.angle
                                            << " scale " << turn.scale);
            const int32_t width = 61, height = 47;
            const std::vector<uint8_t> bytes = noisyScan(width, height, channels, 5 + channels);
            support::ImagePtr narrow = support::makeImage();
            support::ImagePtr wide = support::makeImage();
            for (Pixwell* image : {narrow.get(), wide.get()}) {
                ASSERT_EQ(SetBitmap(image, width, height, width * channels, channels,
                                    bytes.data()),
                          0);
            }
            ASSERT_TRUE(pixwell::narrowPicture(*narrow));
            ASSERT_TRUE(pixwell::widenPicture(*wide));
            for (Pixwell* image : {narrow.get(), wide.get()}) {
                ASSERT_EQ(Resample(image, 30.0f, 23.0f, kUnlimited, kUnlimited, turn.angle,
                                   turn.scale, PIXWELL_BILINEAR),
                          0);
            }
            // The unturned doubling samples whole and half pixels only.
            EXPECT_EQ(narrow->sampleSize,
                      turn.angle != 0.0f ? pixwell::kMidSample : pixwell::kNarrowSample);
            ASSERT_NO_FATAL_FAILURE(expectSameValues(*narrow, *wide, "turn"));
            support::ImagePtr narrowFive = support::makeImage();
            support::ImagePtr wideFive = support::makeImage();
            // Different starting values make the comparison fail if GetSharpness returns the same
            // code for both pictures but writes no result.
            int32_t sharpness[2] = {-1, -2};
            ASSERT_EQ(GetSharpness(narrow.get(), 20.0f, 20.0f, 35.0f, 20.0f, 0.1f, &sharpness[0]),
                      GetSharpness(wide.get(), 20.0f, 20.0f, 35.0f, 20.0f, 0.1f, &sharpness[1]));
            EXPECT_EQ(sharpness[0], sharpness[1]);

            // Sharpen5 straight after the turn, on copies.
            const auto copyOf = [](const Pixwell& from, Pixwell* to) {
                const size_t count = static_cast<size_t>(from.width) * from.height;
                // SetBitmap takes bytes, which cannot carry values below 0 or above 255. A blank
                // one-channel picture therefore sets up the size, and the real values are then
                // written straight into the planes. The temporary vector lives until the call has
                // returned.
                ASSERT_EQ(SetBitmap(to, from.width, from.height, from.width, 1,
                                    std::vector<uint8_t>(count).data()),
                          0);
                to->channelCount = from.channelCount;
                for (int k = 0; k < from.channelCount; ++k) {
                    const std::vector<int32_t> values = support::planeValues(from, k, count);
                    std::copy(values.begin(), values.end(), support::writablePlane(*to, k));
                }
            };
            copyOf(*wide, narrowFive.get());
            copyOf(*wide, wideFive.get());
            // Both copies come from the wide picture, and this one is then put in 16-bit form.
            // Sharpen5 thus meets 16-bit planes in the unturned doubling too, where the turned
            // picture itself is held in bytes.
            ASSERT_TRUE(pixwell::midPicture(*narrowFive));
            ASSERT_EQ(Sharpen5(narrowFive.get(), 0.6f), 0);
            ASSERT_EQ(Sharpen5(wideFive.get(), 0.6f), 0);
            EXPECT_TRUE(pixwell::isNarrow(*narrowFive));
            ASSERT_NO_FATAL_FAILURE(expectSameValues(*narrowFive, *wideFive, "Sharpen5"));

            // From here the steps run in place, each on the result of the one before: margin
            // removal, Sharpen9, then GetBitmap. Comparing after each step names the first one
            // that reads the two forms differently.
            for (Pixwell* image : {narrow.get(), wide.get()}) {
                ASSERT_EQ(RemoveBlackMargin(image), 0);
            }
            ASSERT_NO_FATAL_FAILURE(expectSameValues(*narrow, *wide, "RemoveBlackMargin"));
            for (Pixwell* image : {narrow.get(), wide.get()}) {
                ASSERT_EQ(Sharpen9(image, 0.8f), 0);
            }
            ASSERT_NO_FATAL_FAILURE(expectSameValues(*narrow, *wide, "Sharpen9"));
            std::vector<uint8_t> rows[2];
            int index = 0;
            for (Pixwell* image : {narrow.get(), wide.get()}) {
                rows[index].assign(static_cast<size_t>(image->width) * image->height * channels,
                                   0);
                int32_t outWidth = 0, outHeight = 0;
                ASSERT_EQ(GetBitmap(image, &outWidth, &outHeight, image->width * channels,
                                    channels, rows[index].data()),
                          0);
                ++index;
            }
            EXPECT_EQ(rows[0], rows[1]);
        }
    }
}

// ---- Randomised comparison with the plain reading ------------------------

float pickAngle(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (random() % 4) {
        // Tiny angles reach 0.0008 and the near-1 scales of pickScale deviate by up to 0.0004.
        // Their sum can be as high as 0.0012, so rounds fall on both sides of the 0.001 limit
        // between copying and resampling.
        case 0: return unit(random) * 0.0008f;  // tiny
        case 1: {                               // near a multiple of a quarter turn
            // Gives -4 .. 4 quarter turns, a full turn either way. The offset of up to 1e-5 moves
            // the angle just off the axis, while the next case takes the plain multiples.
            const int quarter = static_cast<int>(random() % 9) - 4;
            return static_cast<float>(quarter * std::numbers::pi / 2) + unit(random) * 1e-5f;
        }
        case 2: return static_cast<float>(static_cast<int>(random() % 9) - 4) *
                       static_cast<float>(std::numbers::pi / 2);
        default: return unit(random) * 7.0f;
    }
}

float pickWindow(std::mt19937& random) {
    switch (random() % 4) {
        case 0: return 0.0f;
        // Quarter steps from 0 to 11.75 give window sides that floats hold exactly, so whole and
        // half sizes occur often and the rounding of window borders is tested at its limits.
        case 1: return static_cast<float>(random() % 12) + 0.25f * (random() % 4);
        case 2: return 1000.0f;
        default: return std::uniform_real_distribution<float>(0.0f, 60.0f)(random);
    }
}

float pickScale(std::mt19937& random) {
    switch (random() % 4) {
        case 0: return 1.0f;
        case 1: return 1.0f + std::uniform_real_distribution<float>(-4e-4f, 4e-4f)(random);
        default: return std::uniform_real_distribution<float>(0.25f, 3.0f)(random);
    }
}

// Over every storage form of the source: the same values as 32-bit values
// and, where they fit, as bytes or 16-bit values (the full-range rounds
// stay wide).
class ResampleRandomised : public testing::TestWithParam<support::PlaneForm> {};

TEST_P(ResampleRandomised, MatchesThePlainReadingBitForBit) {
    // Seeded inside the test, so each storage form gets the same pictures and arguments. Each draw
    // shifts the ones after it: adding or moving one changes the later rounds, and a round number
    // from an earlier failure then no longer leads to the same case.
    std::mt19937 random(7321);
    for (int round = 0; round < 4000; ++round) {
        const int32_t width = 1 + static_cast<int32_t>(random() % 30);
        const int32_t height = 1 + static_cast<int32_t>(random() % 30);
        const int32_t channels = 1 + static_cast<int32_t>(random() % 3);
        Fixture fixture;
        // Needed only for the size, the channel count and the planes; the values are overwritten
        // below.
        fixture.loadCoordinates(width, height, channels);
        // Arbitrary 32-bit values now and then: results must stay defined.
        const bool fullRange = random() % 5 == 0;
        for (int k = 0; k < 3; ++k) {
            for (int32_t n = 0; n < width * height; ++n) {
                support::writablePlane(*fixture.image, k)[n] = fullRange ? static_cast<int32_t>(random())
                                                        : static_cast<int32_t>(random() % 256);
            }
        }
        // Values that do not fit the form under test stay wide.
        support::putInForm(*fixture.image, GetParam());
        // Read back instead of taken from GetParam(), because values that do not fit leave the
        // picture wide, and the expected output form depends on the form the source really has.
        const int32_t sourceForm = (*fixture.image).sampleSize;
        // Must be taken before Resample, which replaces the picture in place; the reference would
        // otherwise start from the result.
        reference::Picture expected = toReference(*fixture.image.get());

        // Centers reach one full width or height beyond the picture on either side, for a width of
        // 30 from -30 to 60, so windows partly or wholly outside occur. About half the rounds use
        // the middle instead.
        std::uniform_real_distribution<float> pickCenterX(-1.0f * width, 2.0f * width);
        std::uniform_real_distribution<float> pickCenterY(-1.0f * height, 2.0f * height);
        const float centerX = random() % 2 ? pickCenterX(random) : width / 2.0f;
        const float centerY = random() % 2 ? pickCenterY(random) : height / 2.0f;
        const float windowWidth = pickWindow(random);
        const float windowHeight = pickWindow(random);
        const float angle = pickAngle(random);
        const float scale = pickScale(random);
        const int32_t method = static_cast<int32_t>(random() % 7) - 2;  // -2 .. 4

        const int32_t result = Resample(fixture.image.get(), centerX, centerY, windowWidth,
                                        windowHeight, angle, scale, method);
        const int32_t expectedResult = reference::resample(expected, centerX, centerY, windowWidth,
                                                           windowHeight, angle, scale, method);
        const Pixwell& image = *fixture.image;
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << "x" << height
                                        << "x" << channels << " center " << centerX << ", "
                                        << centerY << " window " << windowWidth << "x"
                                        << windowHeight << " angle " << angle << " scale "
                                        << scale << " method " << method);
        // Refused rounds are compared as well: both sides must give the same code, and the sizes
        // and values checked below must still agree.
        ASSERT_EQ(result, expectedResult);
        ASSERT_EQ(image.width, expected.width);
        ASSERT_EQ(image.height, expected.height);
        ASSERT_EQ(image.pixelCount, expected.pixelCount);
        if (result == 0 && image.pixelCount > 0) {
            ASSERT_EQ((*fixture.image).sampleSize, support::resampleOutputForm(sourceForm, method, angle,
                                                                   scale, expected, channels));
        }
        // The channels in use hold the picture (the others are not written).
        const int planesToCompare = channels;
        // Taken from the sides because pixelCount can be larger after a window copy, as the
        // turned-window example above shows.
        const int32_t valuesToCompare = image.width * image.height;
        for (int k = 0; k < planesToCompare; ++k) {
            for (int32_t n = 0; n < valuesToCompare; ++n) {
                ASSERT_EQ(pixwell::planeValue(image, k, n), expected.planes[k][n]) << "plane " << k << " at " << n;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SourceForms, ResampleRandomised, support::kAllForms,
                         support::sourceFormName);

}  // namespace

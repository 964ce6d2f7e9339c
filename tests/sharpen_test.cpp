#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "filters/sharpen.h"
#include "image/image.h"
#include "reference/filters_reference.h"
#include "support/filter_pictures.h"
#include "support/object_snapshot.h"
#include "support/plane_access.h"

namespace {

using Image = support::ImagePtr;
using support::load;

using Filter = int32_t (*)(Pixwell*, float);

reference::Picture read(const Pixwell& image) {
    reference::Picture picture;
    picture.channelCount = image.channelCount;
    picture.width = image.width;
    picture.height = image.height;
    for (int32_t c = 0; c < image.channelCount; ++c) {
        picture.planes[c] =
            support::planeValues(image, c, static_cast<size_t>(image.width) * image.height);
    }
    return picture;
}

reference::Picture picture(int32_t channels, int32_t width, int32_t height,
                           std::vector<int32_t> values) {
    reference::Picture result;
    result.channelCount = channels;
    result.width = width;
    result.height = height;
    const size_t count = static_cast<size_t>(width) * height;
    for (int32_t c = 0; c < channels; ++c) {
        result.planes[c].assign(values.begin() + c * count, values.begin() + (c + 1) * count);
    }
    return result;
}

reference::Picture randomPicture(std::mt19937& rng, int32_t channels, int32_t width,
                                 int32_t height, int32_t low, int32_t high) {
    std::uniform_int_distribution<int32_t> value(low, high);
    std::vector<int32_t> values(static_cast<size_t>(width) * height * channels);
    for (int32_t& v : values) {
        v = value(rng);
    }
    return picture(channels, width, height, values);
}

void expectSamePlanes(const reference::Picture& expected, const reference::Picture& actual) {
    ASSERT_EQ(expected.channelCount, actual.channelCount);
    for (int32_t c = 0; c < expected.channelCount; ++c) {
        ASSERT_EQ(expected.planes[c], actual.planes[c]) << "channel " << c;
    }
}

// How a picture is handed to the filters: in either storage form through
// the exports, and wide into Sharpen5 with a narrow result, as the rule
// for its result will have it once every module reads narrow planes.
struct Mode {
    const char* name;
    support::Form source;
    bool narrowResult;  // Sharpen5's; Sharpen9 keeps the source's form
};

const Mode kModes[] = {
    {"wide", support::Form::wide, false},
    {"narrow", support::Form::narrow, true},
    {"wide into narrow", support::Form::wide, true},
    {"16-bit", support::Form::mid, true},
};

int32_t sharpen5In(const Mode& mode, Pixwell* image, float amount) {
    if (mode.source == support::Form::wide && mode.narrowResult) {
        return pixwell::sharpen5Into(*image, amount, true);
    }
    return Sharpen5(image, amount);
}

// The form Sharpen5 leaves in this mode: the export's own rule, unless the
// mode asks for a narrow result; a narrow source always gives one.
bool sharpen5Narrows(const Mode& mode, const Pixwell& image) {
    return mode.narrowResult || pixwell::sharpen5WritesNarrow(image);
}

// The 5- or 9-point filter on the plain picture and on the object, whose
// call must succeed and leave the picture in the form the mode gives.
void sharpenBoth(reference::Picture& expected, Pixwell* image, bool nine, float amount,
                 const Mode& mode = kModes[0]) {
    if (nine) {
        reference::sharpen9(expected, amount);
        ASSERT_EQ(Sharpen9(image, amount), 0);
        ASSERT_EQ(pixwell::isNarrow(*image), mode.source == support::Form::narrow);
    } else {
        reference::sharpen5(expected, amount);
        const bool narrowResult = sharpen5Narrows(mode, *image);
        ASSERT_EQ(sharpen5In(mode, image, amount), 0);
        ASSERT_EQ(pixwell::isNarrow(*image), narrowResult);
    }
}

// ---- Weights ----------------------------------------------------------

struct WeightCase {
    float amount;
    int32_t neighbor;
    int32_t center5;
    int32_t center9;
};

TEST(SharpenWeights, FollowTheSinglePrecisionStepsAndSeparateTruncations) {
    const WeightCase cases[] = {
        {0.05f, 51, 1024 + 204, 1024 + 460},
        {0.1f, 102, 1024 + 409, 1024 + 921},
        {0.25f, 256, 2 * 1024, 3 * 1024 + 256},
        {0.5f, 512, 3 * 1024, 5 * 1024 + 512},
        {1.0f, 1024, 5 * 1024, 10 * 1024},
        {-0.25f, -256, 0, -(1024 + 256)},
        // Truncation toward zero: -102.4 -> -102, 614.4 -> 614, 102.4 -> 102.
        {-0.1f, -102, 614, 102},
        // amount * k + 1 rounds up onto a multiple of 1/1024 in single
        // precision; worked in double it would stay just below (1099, 1194).
        {0.0185546856f, 18, 1100, 1195},
    };
    for (const WeightCase& c : cases) {
        const pixwell::SharpenWeights five = pixwell::sharpen5Weights(c.amount);
        const pixwell::SharpenWeights nine = pixwell::sharpen9Weights(c.amount);
        EXPECT_EQ(five.neighbor, c.neighbor) << c.amount;
        EXPECT_EQ(nine.neighbor, c.neighbor) << c.amount;
        EXPECT_EQ(five.center, c.center5) << c.amount;
        EXPECT_EQ(nine.center, c.center9) << c.amount;
    }
}

TEST(SharpenWeights, NonFiniteOrHugeAmountGivesMostNegativeWeights) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float amount : {std::nanf(""), inf, -inf, 3.0e6f, -3.0e6f}) {
        const pixwell::SharpenWeights five = pixwell::sharpen5Weights(amount);
        const pixwell::SharpenWeights nine = pixwell::sharpen9Weights(amount);
        EXPECT_EQ(five.neighbor, INT32_MIN) << amount;
        EXPECT_EQ(five.center, INT32_MIN) << amount;
        EXPECT_EQ(nine.center, INT32_MIN) << amount;
    }
    // Only the center weight leaves the range: 1e6 * 1024 fits, 9e6 * 1024 not.
    EXPECT_EQ(pixwell::sharpen9Weights(1.0e6f).neighbor, 1024000000);
    EXPECT_EQ(pixwell::sharpen9Weights(1.0e6f).center, INT32_MIN);
}

// ---- Opening checks ---------------------------------------------------

struct FilterCase {
    const char* name;
    Filter filter;
};

const FilterCase kFilters[] = {{"Sharpen5", Sharpen5}, {"Sharpen9", Sharpen9}};

TEST(SharpenOpening, ZeroAmountSucceedsEvenWithoutPicture) {
    for (const FilterCase& f : kFilters) {
        Image image(CreatePixwell());
        EXPECT_EQ(f.filter(image.get(), 0.0f), 0) << f.name;
        EXPECT_EQ(f.filter(image.get(), -0.0f), 0) << f.name;
    }
}

TEST(SharpenOpening, OtherAmountWithoutPictureIsInvalid) {
    for (const FilterCase& f : kFilters) {
        Image image(CreatePixwell());
        for (float amount : {1.0f, -0.25f, 1e-30f, std::nanf("")}) {
            EXPECT_EQ(f.filter(image.get(), amount), E_INVALIDARG) << f.name << " " << amount;
        }
        // A picture of zero pixels counts as none.
        SetBitmap(image.get(), 5, 0, 15, 3, nullptr);
        EXPECT_EQ(f.filter(image.get(), 1.0f), E_INVALIDARG) << f.name;
    }
}

TEST(SharpenOpening, ZeroAmountLeavesPictureAndPlanesAlone) {
    const reference::Picture before = picture(1, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    for (const FilterCase& f : kFilters) {
        Image image = load(before);
        void* plane = image->planes[0];
        EXPECT_EQ(f.filter(image.get(), -0.0f), 0);
        EXPECT_EQ(image->planes[0], plane) << f.name;
        expectSamePlanes(before, read(*image));
    }
}

// ---- Worked pixels ------------------------------------------------------

TEST(Sharpen5, ComputesOnlyTheCenterOfThreeByThree) {
    // Corners are never part of the 5-point stencil.
    struct Case {
        std::vector<int32_t> values;
        int32_t center;
    } cases[] = {
        {{7, 80, 7, 80, 100, 80, 7, 80, 7}, 180},     // 5*1024*100 - 1024*320 = 180*1024
        {{9, 200, 9, 200, 50, 200, 9, 200, 9}, 0},    // negative sum stores 0
        {{0, 0, 0, 0, 255, 0, 0, 0, 0}, 255},         // 1275 clamps to 255
    };
    for (const Case& c : cases) {
        Image image = load(picture(1, 3, 3, c.values));
        ASSERT_EQ(Sharpen5(image.get(), 1.0f), 0);
        const std::vector<int32_t> expected = {0, 0, 0, 0, c.center, 0, 0, 0, 0};
        EXPECT_EQ(read(*image).planes[0], expected);
    }
}

TEST(Sharpen9, ComputesOnlyTheCenterOfThreeByThreeAndKeepsTheFrame) {
    // S9 = 8 * 90 + 100 = 820; (5*1024 + 512) * 100 - 512 * 820 = 140 * 1024.
    const std::vector<int32_t> values = {90, 90, 90, 90, 100, 90, 90, 90, 90};
    Image image = load(picture(1, 3, 3, values));
    ASSERT_EQ(Sharpen9(image.get(), 0.5f), 0);
    std::vector<int32_t> expected = values;
    expected[4] = 140;
    EXPECT_EQ(read(*image).planes[0], expected);
}

TEST(Sharpen5, NegativeQuarterStoresFloorOfEdgeNeighborMean) {
    // centerWeight 0, neighborWeight -256: 256 * 43 >> 10 = floor(10.75).
    Image image = load(picture(1, 3, 3, {0, 10, 0, 11, 200, 11, 0, 11, 0}));
    ASSERT_EQ(Sharpen5(image.get(), -0.25f), 0);
    EXPECT_EQ(pixwell::planeValue(*image, 0, 4), 10);
}

TEST(SharpenFilters, FlatAreaFollowsTheTruncatedWeights) {
    // 0.25 balances exactly; for -0.1 the weights sum to 1022 (5-point) and
    // 1020 (9-point) instead of 1024, so a flat 100 drops to 99; for 0.1 the
    // excess (1025 and 1027) is too small to show below 256.
    struct Case {
        Filter filter;
        float amount;
        int32_t flat;
        int32_t expected;
    } cases[] = {
        {Sharpen5, 0.25f, 100, 100}, {Sharpen9, 0.25f, 100, 100},
        {Sharpen5, -0.1f, 100, 99},  {Sharpen9, -0.1f, 100, 99},
        {Sharpen5, 0.1f, 200, 200},  {Sharpen9, 0.1f, 255, 255},
        {Sharpen5, 1.0f, 0, 0},      {Sharpen9, -1.0f, 255, 255},
    };
    for (const Case& c : cases) {
        Image image = load(picture(1, 5, 4, std::vector<int32_t>(20, c.flat)));
        ASSERT_EQ(c.filter(image.get(), c.amount), 0);
        for (int32_t y = 1; y <= 2; ++y) {
            for (int32_t x = 1; x <= 3; ++x) {
                EXPECT_EQ(pixwell::planeValue(*image, 0, y * 5 + x), c.expected)
                    << "amount " << c.amount << " at " << x << "," << y;
            }
        }
    }
}

// ---- Storage forms -----------------------------------------------------------

// Sharpen5's values all lie in 0..255, so a narrow source never widens;
// Sharpen9 works in place and keeps the source's form either way.
TEST(SharpenFilters, ANarrowSourceGivesANarrowResult) {
    std::mt19937 rng(41);
    const reference::Picture before = randomPicture(rng, 3, 12, 9, 0, 255);
    for (const FilterCase& f : kFilters) {
        Image image = support::loadAs(before, support::Form::narrow);
        EXPECT_TRUE(pixwell::sharpen5WritesNarrow(*image));
        ASSERT_EQ(f.filter(image.get(), 0.7f), 0);
        EXPECT_TRUE(pixwell::isNarrow(*image)) << f.name;
    }
    Image wide = support::loadAs(before, support::Form::wide);
    ASSERT_EQ(Sharpen9(wide.get(), 0.7f), 0);
    EXPECT_FALSE(pixwell::isNarrow(*wide));
}

// ---- Frames, small pictures, untouched channels --------------------------

TEST(SharpenFilters, Sharpen5ZeroesTheFrameAndSharpen9KeepsIt) {
    std::mt19937 rng(11);
    const reference::Picture before = randomPicture(rng, 3, 7, 5, 1, 255);
    Image five = load(before);
    Image nine = load(before);
    ASSERT_EQ(Sharpen5(five.get(), 0.5f), 0);
    ASSERT_EQ(Sharpen9(nine.get(), 0.5f), 0);
    const reference::Picture afterFive = read(*five);
    const reference::Picture afterNine = read(*nine);
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 7; ++x) {
                if (x == 0 || y == 0 || x == 6 || y == 4) {
                    EXPECT_EQ(afterFive.at(c, x, y), 0);
                    EXPECT_EQ(afterNine.at(c, x, y), before.at(c, x, y));
                }
            }
        }
    }
}

TEST(SharpenFilters, PicturesBelowThreePixelsEitherWay) {
    // Sharpen5 turns them black, Sharpen9 leaves them as they are.
    std::mt19937 rng(5);
    const int32_t sizes[][2] = {{2, 5}, {5, 2}, {3, 2}, {2, 3}, {1, 4}, {2, 2}, {1, 1}};
    for (const auto& size : sizes) {
        const reference::Picture before = randomPicture(rng, 2, size[0], size[1], 1, 255);
        Image five = load(before);
        Image nine = load(before);
        EXPECT_EQ(Sharpen5(five.get(), 1.0f), 0);
        EXPECT_EQ(Sharpen9(nine.get(), 1.0f), 0);
        reference::Picture black = before;
        for (int32_t c = 0; c < 2; ++c) {
            black.planes[c].assign(black.planes[c].size(), 0);
        }
        expectSamePlanes(black, read(*five));
        expectSamePlanes(before, read(*nine));
    }
}

TEST(SharpenFilters, PlanesBeyondChannelCountAreNotTouched) {
    // A one-channel load of the same pixel count keeps the planes of an
    // earlier three-channel picture; planes 1 and 2 must survive.
    std::mt19937 rng(3);
    const reference::Picture color = randomPicture(rng, 3, 6, 4, 0, 255);
    for (const FilterCase& f : kFilters) {
        // Bytes, as loading stores them: the gray load keeps the form, so
        // planes 1 and 2 still read as the color picture's.
        Image image = support::loadAs(color, support::Form::narrow);
        const std::vector<uint8_t> gray(24, 128);
        SetBitmap(image.get(), 6, 4, 6, 1, gray.data());
        void* plane1 = image->planes[1];
        void* plane2 = image->planes[2];
        ASSERT_EQ(f.filter(image.get(), 1.5f), 0);
        EXPECT_EQ(image->planes[1], plane1) << f.name;
        EXPECT_EQ(image->planes[2], plane2) << f.name;
        EXPECT_EQ(support::planeValues(*image, 1, 24), color.planes[1]) << f.name;
        EXPECT_EQ(support::planeValues(*image, 2, 24), color.planes[2]) << f.name;
        EXPECT_EQ(image->width, 6);
        EXPECT_EQ(image->height, 4);
        EXPECT_EQ(image->pixelCount, 24);
    }
}

// ---- Running out of memory ------------------------------------------------

class SharpenOutOfMemory : public ::testing::Test {
protected:
    void TearDown() override { pixwell::setAllocationFailureCountdown(0); }
};

TEST_F(SharpenOutOfMemory, Sharpen5LeavesTheObjectExactlyAsItWas) {
    std::mt19937 rng(17);
    const reference::Picture before = randomPicture(rng, 3, 20, 10, 0, 255);
    for (const Mode& mode : kModes) {
        for (uint64_t failing = 1; failing <= 4; ++failing) {
            SCOPED_TRACE(testing::Message() << mode.name << ", failing " << failing);
            Image image = support::loadAs(before, mode.source);
            // The new planes the call obtains (one to rotate the planes,
            // three of the other form) fail one by one; later allocations
            // are not made, so failing them changes nothing.
            const bool keepsForm = sharpen5Narrows(mode, *image) == pixwell::isNarrow(*image);
            const uint64_t obtained = keepsForm ? 1 : 3;
            const support::Snapshot snapshot(*image);
            const int32_t sampleSize = image->sampleSize;
            pixwell::setAllocationFailureCountdown(failing);
            const int32_t result = sharpen5In(mode, image.get(), 1.0f);
            pixwell::setAllocationFailureCountdown(0);
            if (failing > obtained) {
                EXPECT_EQ(result, 0);
                continue;
            }
            EXPECT_EQ(result, E_OUTOFMEMORY);
            EXPECT_EQ(support::Snapshot(*image), snapshot);
            EXPECT_EQ(image->sampleSize, sampleSize);
            // Still whole and usable.
            reference::Picture expected = before;
            ASSERT_NO_FATAL_FAILURE(sharpenBoth(expected, image.get(), false, 1.0f, mode));
            expectSamePlanes(expected, read(*image));
        }
    }
}

// Each old plane, once read, takes the next channel's result, so one new
// plane serves every channel when the result keeps the source's form; a
// picture without channels needs none.
TEST_F(SharpenOutOfMemory, Sharpen5ObtainsOneNewPlaneWhateverTheChannelCount) {
    std::mt19937 rng(19);
    for (const support::Form form : support::kForms) {
        for (int32_t channels : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << support::formName(form) << ", " << channels);
            const reference::Picture before = randomPicture(rng, channels, 25, 25, 0, 255);
            Image image = support::loadAs(before, form);
            if (pixwell::sharpen5WritesNarrow(*image) != pixwell::isNarrow(*image)) {
                continue;  // a change of form obtains three planes (the test below)
            }
            const uint64_t allocations = pixwell::allocationCount();
            ASSERT_EQ(Sharpen5(image.get(), 1.0f), 0);
            EXPECT_EQ(pixwell::allocationCount() - allocations, 1u);
            reference::Picture expected = before;
            reference::sharpen5(expected, 1.0f);
            expectSamePlanes(expected, read(*image));
        }
    }
}

// Wide planes are four times what a narrow result needs: all three planes
// are new, each of a size the narrow picture may keep.
TEST_F(SharpenOutOfMemory, Sharpen5IntoNarrowObtainsPlanesOfTheNarrowSize) {
    std::mt19937 rng(29);
    const reference::Picture before = randomPicture(rng, 2, 40, 30, 0, 255);
    Image image = support::loadAs(before, support::Form::wide);
    const uint64_t allocations = pixwell::allocationCount();
    ASSERT_EQ(pixwell::sharpen5Into(*image, 0.5f, true), 0);
    EXPECT_EQ(pixwell::allocationCount() - allocations, 3u);
    ASSERT_TRUE(pixwell::isNarrow(*image));
    const int64_t bytes = pixwell::planeBytes(image->pixelCount, pixwell::kNarrowSample);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(pixwell::planeFits(image->planeCapacity[k], bytes)) << k;
    }
    reference::Picture expected = before;
    reference::sharpen5(expected, 0.5f);
    expectSamePlanes(expected, read(*image));
}

TEST_F(SharpenOutOfMemory, Sharpen9LeavesTheObjectUnchanged) {
    std::mt19937 rng(23);
    const reference::Picture before = randomPicture(rng, 3, 8, 7, 0, 255);
    for (const support::Form form : support::kForms) {
        SCOPED_TRACE(support::formName(form));
        Image image = support::loadAs(before, form);
        const support::Snapshot snapshot(*image);
        pixwell::setAllocationFailureCountdown(1);
        EXPECT_EQ(Sharpen9(image.get(), 1.0f), E_OUTOFMEMORY);
        pixwell::setAllocationFailureCountdown(0);
        EXPECT_EQ(support::Snapshot(*image), snapshot);
        EXPECT_EQ(pixwell::isNarrow(*image), form == support::Form::narrow);
        // One working buffer per call, shared by the channels.
        const uint64_t count = pixwell::allocationCount();
        ASSERT_EQ(Sharpen9(image.get(), 1.0f), 0);
        EXPECT_EQ(pixwell::allocationCount() - count, 1u);
    }
}

// ---- Randomised comparison with the plain reading ------------------------

TEST(SharpenFilters, MatchTheReferenceOnRandomPicturesAndRepeatedUse) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int32_t> size(1, 23);
    std::uniform_int_distribution<int32_t> channels(1, 3);
    std::uniform_real_distribution<float> amount(-1.0f, 2.0f);
    std::uniform_int_distribution<int32_t> repeats(1, 3);
    // Rows as wide as several of the widest vector blocks, too.
    std::uniform_int_distribution<int32_t> wide(24, 150);
    for (int trial = 0; trial < 300; ++trial) {
        const bool nine = trial % 2 == 1;
        const int32_t width = trial % 3 == 2 ? wide(rng) : size(rng);
        // Now and then the range of a bilinear turn's extrapolation, which
        // narrow planes cannot hold.
        const bool beyondBytes = trial % 4 == 3;
        const reference::Picture source = randomPicture(rng, channels(rng), width, size(rng),
                                                        beyondBytes ? -1020 : 0,
                                                        beyondBytes ? 1275 : 255);
        const int32_t times = repeats(rng);
        std::vector<float> amounts(static_cast<size_t>(times));
        for (float& a : amounts) {
            a = amount(rng);
        }
        for (const Mode& mode : kModes) {
            if (beyondBytes && mode.source == support::Form::narrow) {
                continue;
            }
            reference::Picture expected = source;
            Image image = support::loadAs(source, mode.source);
            for (const float a : amounts) {
                SCOPED_TRACE(testing::Message() << "trial " << trial << " amount " << a << ", "
                                                << mode.name);
                ASSERT_NO_FATAL_FAILURE(sharpenBoth(expected, image.get(), nine, a, mode));
                expectSamePlanes(expected, read(*image));
            }
        }
    }
}

TEST(SharpenFilters, WrapDefinedlyForHugeAmountsAndSamples) {
    // Weights of -2^31 and plane values over the whole int32 range: products
    // and sums wrap modulo 2^32 (the sanitizer build fails on signed
    // overflow), and the results still clamp to 0..255.
    const float inf = std::numeric_limits<float>::infinity();
    const float amounts[] = {std::nanf(""), inf, -inf, 3.0e6f, -1.0e6f, 1.0e6f, 1.7f, -0.8f};
    std::mt19937 rng(99);
    for (float a : amounts) {
        for (bool nine : {false, true}) {
            reference::Picture expected =
                randomPicture(rng, 3, 9, 8, INT32_MIN, INT32_MAX);
            Image image = load(expected);
            ASSERT_NO_FATAL_FAILURE(sharpenBoth(expected, image.get(), nine, a));
            SCOPED_TRACE(testing::Message() << "amount " << a << (nine ? " 9" : " 5"));
            expectSamePlanes(expected, read(*image));
        }
    }
}

TEST(SharpenFilters, NanAmountGivesBlackInterior) {
    // Both weights are -2^31: v = -2^31 * (p - S) is 0 or -2^31 modulo
    // 2^32, which stores 0 in either case.
    std::mt19937 rng(8);
    for (const FilterCase& f : kFilters) {
        Image image = load(randomPicture(rng, 1, 5, 5, 0, 255));
        ASSERT_EQ(f.filter(image.get(), std::nanf("")), 0);
        for (int32_t y = 1; y <= 3; ++y) {
            for (int32_t x = 1; x <= 3; ++x) {
                EXPECT_EQ(pixwell::planeValue(*image, 0, y * 5 + x), 0) << f.name;
            }
        }
    }
}

}  // namespace

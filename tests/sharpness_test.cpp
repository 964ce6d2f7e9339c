#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "filters/row_scratch.h"
#include "filters/sharpness.h"
#include "image/image.h"
#include "reference/filters_reference.h"
#include "support/filter_pictures.h"

namespace {

using Image = support::ImagePtr;
using support::load;

// A picture whose value at (x, y) in channel c is value(c, x, y).
template <typename Value>
reference::Picture makePicture(int32_t channels, int32_t width, int32_t height, Value value) {
    reference::Picture picture;
    picture.channelCount = channels;
    picture.width = width;
    picture.height = height;
    for (int32_t c = 0; c < channels; ++c) {
        picture.planes[c].resize(static_cast<size_t>(width) * height);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                picture.at(c, x, y) = value(c, x, y);
            }
        }
    }
    return picture;
}

// An edge with fine vertical stripes on it: plenty of low-pass and of
// band-pass energy along every row.
reference::Picture detailedPicture(int32_t width, int32_t height) {
    return makePicture(3, width, height, [](int32_t c, int32_t x, int32_t y) {
        const int32_t edge = x < 50 ? 30 : 200;
        const int32_t stripes = ((x + y + c) / 5) % 2 == 0 ? 0 : 40;
        return edge + stripes;
    });
}

int32_t measure(Pixwell* image, float centerX, float centerY, float windowWidth,
                float windowHeight, float angle) {
    int32_t result = -1;
    EXPECT_EQ(GetSharpness(image, centerX, centerY, windowWidth, windowHeight, angle, &result),
              0);
    return result;
}

// ---- The bounding box -------------------------------------------------------

struct BoxCase {
    float centerX, centerY, windowWidth, windowHeight, angle;
    int32_t x0, x1, y0, y1;
};

TEST(SharpnessBox, TruncatesAndClipsTheRotatedWindowsBounds) {
    Pixwell picture{};
    picture.width = 300;
    picture.height = 200;
    const BoxCase cases[] = {
        {100, 100, 64, 10, 0, 68, 132, 95, 105},          // halfX exactly 32
        {50, 100, 20, 10, 0, 40, 60, 95, 105},            // 21 columns
        {5, 100, 11.8f, 10, 0, 0, 10, 95, 105},           // 5 - 5.9 = -0.9 -> 0
        {-3, 100, 5, 10, 0, 0, 0, 95, 105},               // -0.5 truncates to 0
        {290, 195, 64, 40, 0, 258, 299, 175, 199},        // clipped to the last column and row
        {100, 100, 64, 40, 0.3f, 63, 136, 71, 128},
        {100, 100, 64, 40, -0.3f, 63, 136, 71, 128},      // only |cos| and |sin| count
        {100, 100, 64, 40, 1.5707964f, 80, 120, 68, 132}, // as 40 x 64 at angle 0
        {100, 100, 40, 64, 0, 80, 120, 68, 132},
        // Single-precision sums: 114.7f + 8.3f rounds to 123 exactly, and
        // the rotated half extent lands on 99; in double both fall short.
        {114.7f, 100, 16.6f, 43.5f, 0, 106, 123, 78, 121},
        {53.3f, 100, 52.6f, 81.3f, 0.66f, 7, 99, 51, 148},
        {100.6f, 100, 84.0f, 29.5f, 1.684f, 81, 120, 56, 143},
    };
    for (const BoxCase& c : cases) {
        const pixwell::SharpnessBox box = pixwell::sharpnessBox(
            picture, c.centerX, c.centerY, c.windowWidth, c.windowHeight, c.angle);
        EXPECT_EQ(box.x0, c.x0) << c.centerX << " " << c.windowWidth << " " << c.angle;
        EXPECT_EQ(box.x1, c.x1) << c.centerX << " " << c.windowWidth << " " << c.angle;
        EXPECT_EQ(box.y0, c.y0) << c.centerY << " " << c.windowHeight << " " << c.angle;
        EXPECT_EQ(box.y1, c.y1) << c.centerY << " " << c.windowHeight << " " << c.angle;
        EXPECT_EQ(box.columns, int64_t{c.x1} - c.x0 + 1);
        EXPECT_EQ(box.rows, int64_t{c.y1} - c.y0 + 1);
    }
}

TEST(SharpnessBox, FarApartUnclippedEndsDoNotOverflowTheCounts) {
    // A negative window far right of the picture: x0 is huge, x1 is the
    // most negative int; their difference needs more than 32 bits.
    Pixwell picture{};
    picture.width = 300;
    picture.height = 200;
    const pixwell::SharpnessBox box =
        pixwell::sharpnessBox(picture, 2.0e9f, 100, -1.0e10f, 10, 0);
    EXPECT_LT(box.columns, 0);
}

// ---- Main paths and the empty cases ----------------------------------------

TEST(Sharpness, ObjectWithoutPictureMeasuresZero) {
    Image image(CreatePixwell());
    EXPECT_EQ(measure(image.get(), 10, 10, 100, 100, 0), 0);
}

TEST(Sharpness, NullOutputIsAccepted) {
    Image image = load(detailedPicture(120, 20));
    EXPECT_EQ(GetSharpness(image.get(), 60, 10, 80, 10, 0, nullptr), 0);
}

TEST(Sharpness, DetailedWindowMatchesTheReference) {
    const reference::Picture picture = detailedPicture(120, 20);
    Image image = load(picture);
    const int32_t expected = reference::sharpness(picture, 60, 10, 64, 10, 0);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(measure(image.get(), 60, 10, 64, 10, 0), expected);
}

TEST(Sharpness, NeedsThirtyOneColumns) {
    const reference::Picture picture = detailedPicture(120, 20);
    Image image = load(picture);
    // Center 45, width 30: columns 30 .. 60, one filter position per row.
    // (Centered on the edge at column 50 the mean-free step is odd about the
    // center tap and the low-pass output vanishes.)
    const int32_t one = reference::sharpness(picture, 45, 10, 30, 6, 0);
    EXPECT_GT(one, 0);
    EXPECT_EQ(measure(image.get(), 45, 10, 30, 6, 0), one);
    // Width 29: columns 30 .. 59.
    EXPECT_EQ(measure(image.get(), 45, 10, 29, 6, 0), 0);
    // A single row is enough.
    const int32_t single = reference::sharpness(picture, 45, 10, 30, 0, 0);
    EXPECT_GT(single, 0);
    EXPECT_EQ(measure(image.get(), 45, 10, 30, 0, 0), single);
}

TEST(Sharpness, RowsThatAreConstantMeasureZero) {
    // Strong horizontal stripes vanish when each row's mean is removed.
    Image image = load(makePicture(3, 80, 30, [](int32_t c, int32_t, int32_t y) {
        return (y * 97 + c * 31) % 256;
    }));
    EXPECT_EQ(measure(image.get(), 40, 15, 80, 30, 0), 0);
    EXPECT_EQ(measure(image.get(), 40, 15, 60, 30, 0.7f), 0);
}

TEST(Sharpness, BoxesOutsideThePictureMeasureZero) {
    const reference::Picture picture = detailedPicture(120, 40);
    Image image = load(picture);
    ASSERT_GT(measure(image.get(), 60, 20, 100, 30, 0), 0);
    const float windows[][4] = {
        {60, -20, 100, 30},   // above
        {60, 60, 100, 30},    // below
        {-60, 20, 100, 30},   // left
        {180, 20, 100, 30},   // right
        {-25, 20, 100, 30},   // only columns 0 .. 25 remain: too narrow
        {119.5f, 20, 60, 30}, // 89 .. 119 is 31 columns: still measured
    };
    for (const auto& w : windows) {
        EXPECT_EQ(measure(image.get(), w[0], w[1], w[2], w[3], 0),
                  reference::sharpness(picture, w[0], w[1], w[2], w[3], 0))
            << w[0] << "," << w[1];
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(measure(image.get(), windows[i][0], windows[i][1], windows[i][2],
                          windows[i][3], 0),
                  0);
    }
}

TEST(Sharpness, LowEnergyEqualToTheLimitMeasuresZero) {
    // Two rows of 31 columns whose low-pass energies are 494.5731201171875
    // and 505.4268798828125: together exactly the limit 2 * 1 * 500.
    const std::vector<int32_t> rows = {
        155, 161, 170, 92,  141, 178, 185, 146, 112, 35,  182, 22,  124, 87,  44,  23,
        145, 0,   132, 178, 75,  132, 90,  68,  16,  176, 142, 158, 140, 9,   63,
        188, 142, 138, 51,  33,  151, 195, 212, 163, 115, 19,  101, 160, 70,  50,  151,
        76,  68,  145, 3,   64,  189, 140, 214, 182, 187, 148, 35,  7,   166, 172};
    const reference::Picture picture = makePicture(
        1, 31, 2, [&](int32_t, int32_t x, int32_t y) { return rows[y * 31 + x]; });
    const reference::Energies energies = reference::energies(picture, {0, 30, 0, 1});
    ASSERT_EQ(energies.low, reference::limit(energies));
    ASSERT_GT(energies.band, 0.0);
    Image image = load(picture);
    EXPECT_EQ(measure(image.get(), 15, 0.5f, 30, 1, 0), 0);
    // One unit more in one pixel lifts it over the limit.
    reference::Picture above = picture;
    above.at(0, 0, 0) += 1;
    const reference::Energies raised = reference::energies(above, {0, 30, 0, 1});
    ASSERT_GT(raised.low, reference::limit(raised));
    Image aboveImage = load(above);
    EXPECT_EQ(measure(aboveImage.get(), 15, 0.5f, 30, 1, 0),
              reference::sharpness(above, 15, 0.5f, 30, 1, 0));
    EXPECT_GT(measure(aboveImage.get(), 15, 0.5f, 30, 1, 0), 0);
}

TEST(Sharpness, SquaresAreSinglePrecisionBeforeTheDoubleSums) {
    // Squaring the filter outputs in double would give one unit less: 22627
    // for the first picture (through the low-pass energy), 21062 for the
    // second (through the band-pass energy).
    struct Case {
        int32_t width, height;
        std::vector<int32_t> values;
        int32_t expected;
    } cases[] = {
        {34, 2, {23,  3,   104, 18,  67,  143, 20,  70,  221, 146, 215, 81,  78,  46,
                 37,  84,  17,  26,  11,  166, 142, 48,  99,  245, 47,  80,  206, 231,
                 61,  163, 209, 109, 113, 109, 220, 32,  123, 104, 38,  203, 240, 34,
                 168, 103, 140, 164, 70,  20,  244, 195, 242, 212, 151, 71,  157, 26,
                 15,  21,  142, 9,   223, 87,  111, 74,  7,   204, 23,  93},
         22628},
        {34, 1, {26,  200, 146, 219, 39,  176, 136, 199, 74,  161, 245, 213,
                 2,   40,  54,  43,  78,  86,  126, 173, 237, 157, 153, 24,
                 115, 213, 130, 139, 178, 251, 108, 149, 194, 52},
         21063},
    };
    for (const Case& c : cases) {
        const reference::Picture picture =
            makePicture(1, c.width, c.height, [&](int32_t, int32_t x, int32_t y) {
                return c.values[y * c.width + x];
            });
        const float centerY = 0.5f * static_cast<float>(c.height - 1);
        const float height = static_cast<float>(c.height - 1);
        Image image = load(picture);
        EXPECT_EQ(measure(image.get(), 16.5f, centerY, 33, height, 0), c.expected);
        EXPECT_EQ(reference::sharpness(picture, 16.5f, centerY, 33, height, 0), c.expected);
    }
}

// ---- The row buffer -----------------------------------------------------------

class SharpnessRowScratch : public ::testing::Test {
protected:
    void TearDown() override { pixwell::setAllocationFailureCountdown(0); }
};

TEST_F(SharpnessRowScratch, IsReusedWhileTheRowLengthStaysTheSame) {
    const reference::Picture picture = detailedPicture(120, 20);
    Image image = load(picture);
    measure(image.get(), 60, 10, 76, 10, 0);  // 77 columns
    ASSERT_EQ(pixwell::rowScratchLength(), 77);
    const uint64_t before = pixwell::allocationCount();
    // Other windows of 77 columns, on another row and another object.
    Image other = load(detailedPicture(100, 30));
    const uint64_t afterLoad = pixwell::allocationCount();
    EXPECT_EQ(measure(image.get(), 50, 5, 76, 4, 0),
              reference::sharpness(picture, 50, 5, 76, 4, 0));
    measure(other.get(), 45, 20, 76, 8, 0);
    EXPECT_EQ(pixwell::allocationCount(), afterLoad);
    // The object and its three planes, then three wide planes that load()
    // writes the model's 32-bit values into.
    EXPECT_EQ(afterLoad - before, 7u);
    // A new length replaces the buffer with one allocation.
    EXPECT_EQ(measure(image.get(), 60, 10, 40, 10, 0),
              reference::sharpness(picture, 60, 10, 40, 10, 0));
    EXPECT_EQ(pixwell::allocationCount(), afterLoad + 1);
    EXPECT_EQ(pixwell::rowScratchLength(), 41);
}

TEST_F(SharpnessRowScratch, FailureMeasuresZeroAndKeepsTheOldBuffer) {
    const reference::Picture picture = detailedPicture(120, 20);
    Image image = load(picture);
    measure(image.get(), 60, 10, 76, 10, 0);
    ASSERT_EQ(pixwell::rowScratchLength(), 77);

    pixwell::setAllocationFailureCountdown(1);
    int32_t result = -1;
    EXPECT_EQ(GetSharpness(image.get(), 60, 10, 50, 10, 0, &result), 0);
    EXPECT_EQ(result, 0);
    pixwell::setAllocationFailureCountdown(1);
    EXPECT_EQ(GetSharpness(image.get(), 60, 10, 52, 10, 0, nullptr), 0);
    pixwell::setAllocationFailureCountdown(0);
    EXPECT_EQ(pixwell::rowScratchLength(), 77);

    // The old buffer still serves its length without a new allocation.
    const uint64_t before = pixwell::allocationCount();
    const int32_t expected = reference::sharpness(picture, 60, 10, 76, 10, 0);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(measure(image.get(), 60, 10, 76, 10, 0), expected);
    EXPECT_EQ(pixwell::allocationCount(), before);
    // And the failed length works once memory is there.
    EXPECT_EQ(measure(image.get(), 60, 10, 50, 10, 0),
              reference::sharpness(picture, 60, 10, 50, 10, 0));
}

// ---- Randomised comparison with the plain reading ---------------------------

reference::Picture randomStructuredPicture(std::mt19937& rng, int32_t width, int32_t height) {
    std::uniform_int_distribution<int32_t> channelCount(1, 3);
    std::uniform_int_distribution<int32_t> kind(0, 4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int32_t channels = channelCount(rng);
    const double frequency = 0.01 + 0.3 * unit(rng);
    const double phase = 6.3 * unit(rng);
    const int32_t amplitude = 1 + static_cast<int32_t>(127 * unit(rng));
    const int32_t edge = static_cast<int32_t>(width * unit(rng));
    const int32_t block = 1 + static_cast<int32_t>(12 * unit(rng));
    const int32_t noise = static_cast<int32_t>(40 * unit(rng));
    const int32_t shape = kind(rng);
    std::uniform_int_distribution<int32_t> jitter(0, noise);
    std::uniform_int_distribution<int32_t> any(0, 255);
    return makePicture(channels, width, height, [&](int32_t c, int32_t x, int32_t y) {
        int32_t value = 0;
        switch (shape) {
            case 0: value = any(rng); break;
            case 1:
                value = 128 + static_cast<int32_t>(amplitude *
                                                   std::sin(frequency * 6.2832 * x + phase + c));
                break;
            case 2: value = (x < edge ? 40 : 40 + 2 * amplitude) + (y % 3) * 5; break;
            case 3: value = ((x / block + y / block) % 2) * 2 * amplitude; break;
            default: value = (y * 37 + c * 11) % 256; break;  // constant rows
        }
        value += jitter(rng);
        return value < 0 ? 0 : (value > 255 ? 255 : value);
    });
}

TEST(Sharpness, MatchesTheReferenceOnRandomWindowsAndChangingWidths) {
    std::mt19937 rng(31337);
    std::uniform_int_distribution<int32_t> widthOf(1, 150);
    std::uniform_int_distribution<int32_t> heightOf(1, 30);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float halfPi = 1.5707964f;
    int32_t measured = 0;
    int32_t trials = 0;
    for (int picture = 0; picture < 200; ++picture) {
        const reference::Picture source = randomStructuredPicture(rng, widthOf(rng), heightOf(rng));
        // The same values in every storage form.
        Image images[] = {support::loadAs(source, support::Form::wide),
                          support::loadAs(source, support::Form::narrow),
                          support::loadAs(source, support::Form::mid)};
        const float w = static_cast<float>(source.width);
        const float h = static_cast<float>(source.height);
        for (int window = 0; window < 25; ++window) {
            const float centerX = -20.0f + (w + 40.0f) * unit(rng);
            const float centerY = -5.0f + (h + 10.0f) * unit(rng);
            // Widths around the 31-column threshold as well as wide ones.
            const float windowWidth =
                window % 3 == 0 ? 28.0f + 6.0f * unit(rng) : (w + 40.0f) * unit(rng);
            const float windowHeight = (h + 10.0f) * unit(rng);
            float angle = 0.0f;
            switch (window % 5) {
                case 0: angle = 0.0f; break;
                case 1: angle = halfPi + (unit(rng) - 0.5f) * 1e-3f; break;
                case 2: angle = -halfPi; break;
                default: angle = (unit(rng) - 0.5f) * 7.0f; break;
            }
            const int32_t expected =
                reference::sharpness(source, centerX, centerY, windowWidth, windowHeight, angle);
            for (const Image& image : images) {
                ASSERT_EQ(measure(image.get(), centerX, centerY, windowWidth, windowHeight, angle),
                          expected)
                    << "picture " << picture << " window " << window << ": " << centerX << ","
                    << centerY << " " << windowWidth << "x" << windowHeight << " @" << angle
                    << ", " << (pixwell::isNarrow(*image) ? "narrow" : "wide");
            }
            measured += expected > 0 ? 1 : 0;
            ++trials;
        }
    }
    // The comparison means little unless many windows get past the limit.
    EXPECT_GT(measured, trials / 20);
}

TEST(Sharpness, WrapsDefinedlyForSamplesOverTheWholeIntRange) {
    // Channel sums, row totals, the mean removal and the symmetric pair sums
    // all wrap in 32 bits; the sanitizer build fails on signed overflow.
    // Small negative samples make the row mean truncate toward zero.
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int32_t> full(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-300, 200);
    for (int trial = 0; trial < 40; ++trial) {
        auto& any = trial % 2 == 0 ? full : small;
        const reference::Picture source =
            makePicture(3, 70, 6, [&](int32_t, int32_t, int32_t) { return any(rng); });
        Image image = load(source);
        const float width = 31.0f + static_cast<float>(trial);
        EXPECT_EQ(measure(image.get(), 35, 3, width, 6, 0),
                  reference::sharpness(source, 35, 3, width, 6, 0));
    }
}

TEST(Sharpness, NonFiniteOrHugeWindowsStayDefined) {
    const reference::Picture picture = detailedPicture(120, 20);
    Image image = load(picture);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    const float windows[][5] = {
        {nan, 10, 64, 10, 0},   {60, nan, 64, 10, 0},    {60, 10, nan, 10, 0},
        {60, 10, 64, 10, nan},  {60, 10, inf, 10, 0},    {60, 10, 64, inf, 0},
        {60, 10, -64, 10, 0},   {3e9f, 10, -1e10f, 10, 0}, {-3e9f, 10, 1e10f, 10, 0},
        {60, 10, 1e9f, 1e9f, 0.4f}, {60, 10, 64, 10, inf},
    };
    for (const auto& w : windows) {
        EXPECT_EQ(measure(image.get(), w[0], w[1], w[2], w[3], w[4]),
                  reference::sharpness(picture, w[0], w[1], w[2], w[3], w[4]))
            << w[0] << " " << w[1] << " " << w[2] << " " << w[3] << " " << w[4];
    }
}

}  // namespace

// MeasureSkew through the public header: the angle of line-like content,
// its sign (Resample's), the range, the confidence, and the failures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "image/image.h"
#include "support/image_ptr.h"
#include "support/lined_page.h"
#include "support/plane_access.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// MeasureSkew takes and returns radians; the tests think in degrees and convert at the edges. This
// is the range used when a test names none.
constexpr float kRange = static_cast<float>(15.0 * kPi / 180.0);

double radians(double degrees) { return degrees * kPi / 180.0; }
double degrees(double radians) { return radians * 180.0 / kPi; }

// A gray page of `width` x `height`: white, with dark "text lines" (bars
// broken into words) whose baselines fall to the right by `slopeDegrees`.
struct Page {
    int32_t width;
    int32_t height;
    // Row by row from the top, one byte per pixel, with no padding between rows.
    std::vector<uint8_t> gray;

    // There is no bounds check: x must be below width and y below height.
    uint8_t& at(int32_t x, int32_t y) { return gray[static_cast<size_t>(y) * width + x]; }
};

// The text keeps a margin of an eighth of the width on both sides, and its rows start an eighth of
// the way down. Low pages need a smaller pitch than the default 24 to hold several lines.
Page linedPage(int32_t width, int32_t height, double slopeDegrees, int32_t pitch = 24,
               int32_t thickness = 9) {
    support::LinedPage lines;
    lines.width = width;
    lines.height = height;
    // A slope to five places: the page's own angle is within 0.0003 degrees.
    lines.run = 100000;
    // For 1 degree the tangent times 100000 is 1745.5, so rise becomes 1746. A positive slope
    // gives a positive rise.
    lines.rise = static_cast<int32_t>(std::llround(std::tan(radians(slopeDegrees)) * lines.run));
    lines.centerColumn = width / 2;
    lines.firstRow = height / 8;
    lines.pitch = pitch;
    lines.thickness = thickness;
    lines.firstPosition = -1;
    // The product starts in 64 bits because it outgrows 32: a height of 480 gives 36000001, but a
    // height of 200000 gives 15000000001.
    lines.lastPosition = int64_t{height} * 3 / 4 * lines.run + 1;
    lines.textLeft = width / 8;
    lines.textRight = width - width / 8;
    lines.paper = 235;
    lines.ink = 20;
    return Page{width, height, support::linedPageRows(lines)};
}

// Each gray value is repeated in all channels of its pixel, so pictures loaded with different
// channel counts show the same page. The stride is exactly width * channels.
support::ImagePtr load(const Page& page, int32_t channels = 1) {
    support::ImagePtr image = support::makeImage();
    std::vector<uint8_t> pixels(page.gray.size() * channels);
    for (size_t i = 0; i < page.gray.size(); ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            pixels[i * channels + c] = page.gray[i];
        }
    }
    SetBitmap(image.get(), page.width, page.height, page.width * channels, channels,
              pixels.data());
    return image;
}

// What one MeasureSkew call returned and stored; the angle is in radians.
struct Skew {
    int32_t result;
    float angle;
    int32_t confidence;
};

Skew measure(Pixwell* image, float range = kRange) {
    // Neither -99 can be an answer, as the angle stays within the range and the confidence is
    // never negative. A field that still holds it after the call was not stored, which the failure
    // tests rely on.
    Skew skew{0, -99.0f, -99};
    skew.result = MeasureSkew(image, range, &skew.angle, &skew.confidence);
    return skew;
}

TEST(MeasureSkew, FindsTheSlopeOfLinesWithResamplesSign) {
    // Both signs appear, and every slope lies inside the default range of 15 degrees, the steepest
    // only one degree from its end.
    for (const double slope : {0.0, 0.2, -0.2, 1.0, -2.5, 6.0, -9.0, 14.0}) {
        SCOPED_TRACE(slope);
        support::ImagePtr image = load(linedPage(640, 480, slope));
        const Skew skew = measure(image.get());
        ASSERT_EQ(skew.result, 0);
        EXPECT_NEAR(degrees(skew.angle), slope, 0.05);
        EXPECT_GT(skew.confidence, 500);
        EXPECT_LE(skew.confidence, 1000);
    }
}

TEST(MeasureSkew, TheAngleTurnsTheLinesLevelThroughResample) {
    support::ImagePtr image = load(linedPage(640, 480, 4.0));
    const Skew before = measure(image.get());
    ASSERT_EQ(before.result, 0);
    // The measured angle is passed on without a change of sign, which is the convention under
    // test: a flipped sign would leave the lines at about 8 degrees, not 0. Resample changes the
    // picture in place, so the next measurement reads the turned page.
    ASSERT_EQ(Resample(image.get(), 320.0f, 240.0f, 10000.0f, 10000.0f, before.angle, 1.0f,
                       PIXWELL_BILINEAR),
              0);
    const Skew after = measure(image.get());
    ASSERT_EQ(after.result, 0);
    EXPECT_NEAR(degrees(after.angle), 0.0, 0.05);
}

TEST(MeasureSkew, NeverAnswersOutsideTheRange) {
    // Lines at 10 degrees searched within 5, and vertical bars (a quarter
    // turn off): the answer stays inside the range.
    support::ImagePtr tilted = load(linedPage(640, 480, 10.0));
    const float five = static_cast<float>(radians(5.0));
    const Skew skew = measure(tilted.get(), five);
    ASSERT_EQ(skew.result, 0);
    // The bound is the very float that was passed in, so no tolerance is needed.
    EXPECT_LE(std::fabs(skew.angle), five);

    Page bars = linedPage(480, 640, 0.0);
    Page turned{640, 480, std::vector<uint8_t>(bars.gray.size())};
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            // Swapping the coordinates turns the level bars into vertical ones. The source is 480
            // wide and 640 high, so y is a valid column in it and x a valid row.
            turned.at(x, y) = bars.at(y, x);
        }
    }
    support::ImagePtr vertical = load(turned);
    const Skew sideways = measure(vertical.get());
    ASSERT_EQ(sideways.result, 0);
    EXPECT_LE(std::fabs(sideways.angle), kRange);
}

TEST(MeasureSkew, ADarkBorderRunningOffThePageDoesNotPullTheAngle) {
    Page page = linedPage(640, 480, 3.0);
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            // The border covers the top 30 rows, the left 25 columns and the bottom 20 rows, and
            // leaves the right side open. It is darker than the ink (10 against 20), so it
            // outweighs the text in contrast, yet linedPage's margins of 60 rows and 80 columns
            // keep it off the lines.
            if (y < 30 || x < 25 || y >= 460) {
                page.at(x, y) = 10;
            }
        }
    }
    support::ImagePtr image = load(page);
    const Skew skew = measure(image.get());
    ASSERT_EQ(skew.result, 0);
    EXPECT_NEAR(degrees(skew.angle), 3.0, 0.05);
    // The border may lower the confidence, so this asks only for more than 0, not the 500 that a
    // clean page must reach.
    EXPECT_GT(skew.confidence, 0);
}

TEST(MeasureSkew, NothingLineLikeGivesConfidenceZeroAndAngleZero) {
    std::mt19937 random(20);
    // Blank; smooth random shades (a photo); a few random blobs.
    Page blank{300, 200, std::vector<uint8_t>(300 * 200, 255)};
    Page photo{400, 300, std::vector<uint8_t>(400 * 300)};
    // Random shades at the corners of a grid of 10 by 8 cells, each 40 pixels wide and 37.5 high,
    // hence 11 by 9 knots.
    std::vector<double> knots(11 * 9);
    for (double& knot : knots) {
        knot = std::uniform_real_distribution<double>(0.0, 255.0)(random);
    }
    for (int32_t y = 0; y < 300; ++y) {
        for (int32_t x = 0; x < 400; ++x) {
            const double u = x / 40.0, v = y / 37.5;
            // The last pixel, (399, 299), gives u = 9.975 and v = 7.97, so i is at most 9 and j at
            // most 7, and the knots at i + 1 and j + 1 still exist.
            const int32_t i = static_cast<int32_t>(u), j = static_cast<int32_t>(v);
            const double fu = u - i, fv = v - j;
            const auto knot = [&](int32_t a, int32_t b) { return knots[b * 11 + a]; };
            // The shade is blended across the cell's upper and lower edges and then between them.
            // The weights sum to 1, so the value stays within 0..255 and fits a byte.
            const double value = (knot(i, j) * (1 - fu) + knot(i + 1, j) * fu) * (1 - fv) +
                                 (knot(i, j + 1) * (1 - fu) + knot(i + 1, j + 1) * fu) * fv;
            photo.at(x, y) = static_cast<uint8_t>(value);
        }
    }
    for (const Page* page : {&blank, &photo}) {
        support::ImagePtr image = load(*page);
        const Skew skew = measure(image.get());
        // Finding no lines is a success with confidence 0, not an error.
        ASSERT_EQ(skew.result, 0);
        EXPECT_EQ(skew.confidence, 0);
        EXPECT_EQ(skew.angle, 0.0f);
    }
}

TEST(MeasureSkew, TinyPicturesAndPicturesWithoutChannelsAreNotLineLike) {
    for (const auto& [width, height] : {std::pair{1, 1}, {2, 2}, {1, 500}, {500, 1}, {3, 3}}) {
        Page page{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
        for (size_t i = 0; i < page.gray.size(); ++i) {
            // White and black alternate in storage order. A picture one pixel wide therefore
            // changes from row to row, like very fine lines, and must still give confidence 0.
            page.gray[i] = i % 2 ? 0 : 255;
        }
        support::ImagePtr image = load(page);
        const Skew skew = measure(image.get());
        EXPECT_EQ(skew.result, 0);
        EXPECT_EQ(skew.confidence, 0);
        EXPECT_EQ(skew.angle, 0.0f);
    }
    // A 1-bit BMP loads no channel: the picture has a size but no values.
    const uint8_t bmp[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,
                           40, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0,
                           0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0xAA, 0, 0, 0, 0x55, 0, 0, 0};
    support::ImagePtr image = support::makeImage();
    // The load has to succeed: an object that holds no picture is refused with E_INVALIDARG, so a
    // failed load would test a different case.
    ASSERT_EQ(SetBitmapImage(image.get(), bmp, sizeof bmp), 0);
    const Skew skew = measure(image.get());
    EXPECT_EQ(skew.result, 0);
    EXPECT_EQ(skew.confidence, 0);
}

TEST(MeasureSkew, VeryWideOrTallPicturesAreSafe) {
    // Cells 64 pixels wide and one high: the shears reach far beyond the
    // picture's rows, and the working sizes stay bounded.
    for (const auto& [width, height] : {std::pair{200000, 12}, {12, 200000}, {60000, 40}}) {
        // With a height of 12 the text area runs only from row 1 to about row 9, so the lines are
        // 6 rows apart and 2 thick.
        const Page page = linedPage(width, height, 0.0, 6, 2);
        support::ImagePtr image = load(page);
        const Skew skew = measure(image.get());
        EXPECT_EQ(skew.result, 0);
        // Only the bounds are checked, since so few rows or columns do not promise a precise
        // angle.
        EXPECT_GE(skew.confidence, 0);
        EXPECT_LE(std::fabs(skew.angle), kRange);
    }
}

TEST(MeasureSkew, GrayAndThreeEqualChannelsGiveTheSameBits) {
    const Page page = linedPage(500, 400, -1.7);
    support::ImagePtr gray = load(page, 1);
    support::ImagePtr color = load(page, 3);
    const Skew one = measure(gray.get());
    const Skew three = measure(color.get());
    // Comparing bytes is stricter than comparing floats: it also tells 0.0 from -0.0.
    EXPECT_EQ(std::memcmp(&one.angle, &three.angle, sizeof(float)), 0);
    EXPECT_EQ(one.confidence, three.confidence);
}

// The measure reads narrow and 16-bit planes directly: a narrow twin of a
// noisy page, gray or color, gives the wide picture's bits at the level in
// use, and so does a 16-bit twin with values past 0..255 at its edges (a
// bilinear turn's), which the measure clamps.
TEST(MeasureSkew, NarrowPlanesGiveTheWidePlanesBits) {
    std::mt19937 random(31);
    for (const int32_t channels : {1, 2, 3}) {
        // Neither 517 nor 389 is a multiple of a vector width, so rows end in a tail.
        Page page = linedPage(517, 389, 2.3);
        for (uint8_t& value : page.gray) {
            // The remainder becomes an int before 20 is taken off, as the unsigned difference
            // would wrap. The noise runs from -20 to 20, which takes paper at 235 up to 255 and
            // ink at 20 down to 0.
            const int noisy = value + static_cast<int>(random() % 41) - 20;
            value = static_cast<uint8_t>(std::clamp(noisy, 0, 255));
        }
        support::ImagePtr wide = load(page, channels);
        support::ImagePtr narrow = load(page, channels);
        // Both forms are set explicitly, so the comparison does not depend on the form in which
        // SetBitmap stores a picture.
        ASSERT_TRUE(pixwell::widenPicture(*wide));
        ASSERT_TRUE(pixwell::narrowPicture(*narrow));
        ASSERT_TRUE(pixwell::isNarrow(*narrow));
        const Skew one = measure(wide.get());
        const Skew two = measure(narrow.get());
        ASSERT_EQ(one.result, 0);
        EXPECT_EQ(two.result, 0);
        EXPECT_EQ(std::memcmp(&one.angle, &two.angle, sizeof(float)), 0) << channels;
        EXPECT_EQ(one.confidence, two.confidence) << channels;
        EXPECT_GT(one.confidence, 0);

        support::ImagePtr beyond = load(page, channels);
        support::ImagePtr mid = load(page, channels);
        for (Pixwell* image : {beyond.get(), mid.get()}) {
            for (int32_t k = 0; k < channels; ++k) {
                int32_t* plane = support::writablePlane(*image, k);
                // Every third sample of the top row, in every channel, goes out of range: 1200 in
                // column 0, -700 in column 3, 1200 in column 6. Both values fit 16 bits.
                for (int32_t x = 0; x < image->width; x += 3) {
                    plane[x] = x % 2 ? -700 : 1200;
                }
            }
        }
        // The conversion must follow the writes, which go through 32-bit planes. The other picture
        // is not converted and serves as the reference.
        ASSERT_TRUE(pixwell::midPicture(*mid));
        ASSERT_EQ(mid->sampleSize, pixwell::kMidSample);
        const Skew wideBeyond = measure(beyond.get());
        const Skew midBeyond = measure(mid.get());
        ASSERT_EQ(wideBeyond.result, 0);
        EXPECT_EQ(midBeyond.result, 0);
        EXPECT_EQ(std::memcmp(&wideBeyond.angle, &midBeyond.angle, sizeof(float)), 0) << channels;
        EXPECT_EQ(wideBeyond.confidence, midBeyond.confidence) << channels;
    }
}

TEST(MeasureSkew, RefusesBadArgumentsAndStoresNothing) {
    support::ImagePtr empty = support::makeImage();
    // A null object and an object that never received a picture are refused alike.
    for (Pixwell* object : {static_cast<Pixwell*>(nullptr), empty.get()}) {
        const Skew skew = measure(object);
        EXPECT_EQ(skew.result, E_INVALIDARG);
        EXPECT_EQ(skew.angle, -99.0f);
        EXPECT_EQ(skew.confidence, -99);
    }
    support::ImagePtr image = load(linedPage(200, 150, 1.0));
    const float inf = std::numeric_limits<float>::infinity();
    // Zero of either sign, negative, NaN and infinite ranges are refused, and so is 0.786, just
    // above the limit of a quarter of pi (about 0.7854).
    for (const float range : {0.0f, -0.0f, -0.1f, std::nanf(""), inf, -inf, 0.786f, 3.0f}) {
        SCOPED_TRACE(range);
        const Skew skew = measure(image.get(), range);
        EXPECT_EQ(skew.result, E_INVALIDARG);
        EXPECT_EQ(skew.angle, -99.0f);
        EXPECT_EQ(skew.confidence, -99);
    }
    // The widest range is accepted; null out-pointers are skipped.
    EXPECT_EQ(MeasureSkew(image.get(), 0.785398185f, nullptr, nullptr), 0);
}

TEST(MeasureSkew, LeavesThePictureAsItWas) {
    const Page page = linedPage(300, 200, 2.0);
    support::ImagePtr image = load(page);
    ASSERT_EQ(measure(image.get()).result, 0);
    std::vector<uint8_t> after(page.gray.size());
    int32_t width = 0, height = 0;
    // The page is read back as one channel with a stride of 300, its width, so the bytes line up
    // with page.gray. This checks size and pixel values, not the form in which they are stored.
    GetBitmap(image.get(), &width, &height, 300, 1, after.data());
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(after, page.gray);
}

TEST(MeasureSkew, EveryFailingAllocationGivesOutOfMemoryAndStoresNothing) {
    const Page blank{50, 40, std::vector<uint8_t>(2000, 255)};
    // The blank page covers allocations on the way to a confidence of 0, the lined one those of a
    // full search.
    for (const Page& page : {linedPage(300, 200, 2.0), blank}) {
        support::ImagePtr image = load(page);
        const uint64_t before = pixwell::allocationCount();
        const Skew expected = measure(image.get());
        // An undisturbed run counts the allocations. Each later call must make the same number: if
        // one kept memory for the next, the last countdown would never run out and that call would
        // succeed.
        const uint64_t allocations = pixwell::allocationCount() - before;
        ASSERT_GT(allocations, 0u);
        for (uint64_t failing = 1; failing <= allocations; ++failing) {
            pixwell::setAllocationFailureCountdown(failing);
            const Skew skew = measure(image.get());
            // Zero switches the failures off again, before the checks and the next round can
            // allocate anything.
            pixwell::setAllocationFailureCountdown(0);
            EXPECT_EQ(skew.result, E_OUTOFMEMORY) << failing;
            EXPECT_EQ(skew.angle, -99.0f);
            EXPECT_EQ(skew.confidence, -99);
        }
        // After all the failed calls the same picture must still give the first answer bit for
        // bit, so a failure leaves nothing behind that changes a later result.
        const Skew again = measure(image.get());
        EXPECT_EQ(std::memcmp(&again.angle, &expected.angle, sizeof(float)), 0);
        EXPECT_EQ(again.confidence, expected.confidence);
    }
}

}  // namespace

// FindPageQuad and WarpQuad through the public header: a page drawn on a
// textured table is found within a few pixels, a scan-like page or a
// picture without a page gives confidence 0, and the warp samples where
// the projective map of the quadrilateral says.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "support/drawing.h"
#include "support/image_ptr.h"
#include "support/plane_form.h"

namespace {

using support::Gray;
using support::nextRandom;

using Quad = std::array<double, 8>;  // x, y clockwise from the top-left

// Whether the pixel center (x, y) lies inside the clockwise quadrilateral.
bool inside(const Quad& quad, double x, double y) {
    // Edge k runs from corner k to the next one, and the cross product of that edge with the way
    // to the point is positive on the inner side, because y grows downwards and the corners go
    // clockwise. For the top edge (150, 120) to (820, 120), y = 500 gives 670 * 380, inside, and y
    // = 100 gives 670 * -20, outside. A point on an edge gives 0 and counts as inside. The test
    // holds for convex quadrilaterals; corners in the opposite order would turn the answer round.
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        const double cross = (quad[2 * n] - quad[2 * k]) * (y - quad[2 * k + 1]) -
                             (quad[2 * n + 1] - quad[2 * k + 1]) * (x - quad[2 * k]);
        if (cross < 0.0) return false;
    }
    return true;
}

// What surrounds the page: diagonal bands, which bring straight edges of their own, or random
// levels without any structure.
enum class Table { Stripes, Grain };

// A light page with lines of dark "text" on a darker textured table.
Gray photo(int32_t width, int32_t height, const Quad& page, Table table, uint32_t seed) {
    Gray picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    // The text keeps a margin: the page drawn 80% as large about its middle.
    Quad text = page;
    // The mean of the four corners is the fixed point of the shrinking. For a page from x 150 to
    // 820 it is 485, so the text's left side comes to 485 - 335 * 0.8 = 217.
    const double middleX = (page[0] + page[2] + page[4] + page[6]) / 4.0;
    const double middleY = (page[1] + page[3] + page[5] + page[7]) / 4.0;
    for (int k = 0; k < 4; ++k) {
        text[2 * k] = middleX + (page[2 * k] - middleX) * 0.8;
        text[2 * k + 1] = middleY + (page[2 * k + 1] - middleY) * 0.8;
    }
    // One generator serves the whole picture in row order, so the same arguments give the same
    // bytes. Grain draws a second number for each table pixel, so an extra draw anywhere shifts
    // all the noise after it.
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t noise = static_cast<int32_t>(nextRandom(state) % 13);
            int32_t level = 0;
            if (inside(page, x, y)) {
                // Text rows every 24 pixels, broken into words.
                const bool ink = inside(text, x, y) && (y % 24) < 7 && (x / 9) % 7 != 0 &&
                                 ((x + y) / 40) % 5 != 0;
                // Ink comes to 40..52 and paper to 222..234, while the table stays within 70..146;
                // no level leaves the byte range, and the page is lighter than either table.
                level = (ink ? 40 : 222) + noise;
            } else if (table == Table::Stripes) {
                // The division comes before the remainder: x + 2 * y selects a band 17 wide, and
                // the bands take the levels 90, 112 and 134 in turn, before noise.
                level = 90 + ((x + 2 * y) / 17 % 3) * 22 + noise;
            } else {
                level = 70 + static_cast<int32_t>(nextRandom(state) % 60);
            }
            picture.at(x, y) = static_cast<uint8_t>(level);
        }
    }
    return picture;
}

support::ImagePtr load(const Gray& picture, int32_t channels = 1) {
    // Rows go in without padding, so the stride is exactly width * channels. Channel c is 10 * c
    // darker than the gray value, which keeps the channels of a color picture distinct; ink of 40
    // becomes 40, 30, 20. With three channels a value under 20 would wrap round, which the levels
    // drawn by photo stay clear of.
    support::ImagePtr image = support::makeImage();
    std::vector<uint8_t> pixels(picture.values.size() * channels);
    for (size_t i = 0; i < picture.values.size(); ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            pixels[i * channels + c] = static_cast<uint8_t>(picture.values[i] - 10 * c);
        }
    }
    SetBitmap(image.get(), picture.width, picture.height, picture.width * channels, channels,
              pixels.data());
    return image;
}

struct Found {
    int32_t result;
    std::array<int32_t, 8> corners;
    int32_t confidence;
};

// The outputs start at values that no successful search in these tests gives, -99 for the corners
// and -1 for the confidence, so a caller can tell from them that a failed call stored nothing.
Found find(Pixwell* image) {
    Found found{0, {}, -1};
    found.corners.fill(-99);
    found.result = FindPageQuad(image, found.corners.data(), &found.confidence);
    return found;
}

TEST(FindPageQuad, FindsThePageOnATableWithinAFewPixels) {
    struct Case {
        const char* name;
        Quad page;
        Table table;
    };
    const Case cases[] = {
        {"upright", {150, 120, 820, 120, 820, 1060, 150, 1060}, Table::Stripes},
        {"turned", {230, 90, 860, 190, 740, 1080, 110, 980}, Table::Grain},
        {"perspective", {260, 140, 760, 110, 880, 1110, 120, 1070}, Table::Stripes},
        {"turned the other way", {120, 230, 700, 80, 900, 920, 320, 1110}, Table::Grain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Gray picture = photo(1000, 1200, c.page, c.table, 5);
        // The same page must be found in gray and in color, with the same tolerance of 4 pixels on
        // each coordinate.
        for (const int32_t channels : {1, 3}) {
            support::ImagePtr image = load(picture, channels);
            const Found found = find(image.get());
            ASSERT_EQ(found.result, 0);
            EXPECT_GE(found.confidence, 700);
            for (int k = 0; k < 8; ++k) {
                EXPECT_NEAR(found.corners[k], c.page[k], 4.0) << "value " << k;
            }
        }
    }
}

TEST(FindPageQuad, GivesConfidenceZeroAndThePicturesCornersWithoutAPageEdge) {
    // A scan: text on paper to every edge.
    const Gray scan = photo(900, 1100, {-5, -5, 905, -5, 905, 1105, -5, 1105}, Table::Grain, 3);
    // Paper without any edge at all, then (below) random bytes, which have edges everywhere but
    // none that form a page.
    const Gray blank{800, 900, std::vector<uint8_t>(800 * 900, 235)};
    Gray noise{800, 900, std::vector<uint8_t>(800 * 900)};
    uint32_t state = 17;
    for (uint8_t& value : noise.values) value = static_cast<uint8_t>(nextRandom(state));
    // Under 32 cells one way: nothing to find a page in.
    const Gray narrow = photo(40, 900, {5, 100, 35, 100, 35, 800, 5, 800}, Table::Grain, 2);
    const Gray* const pictures[] = {&scan, &blank, &noise, &narrow};
    for (const Gray* picture : pictures) {
        SCOPED_TRACE(picture->width);
        support::ImagePtr image = load(*picture);
        const Found found = find(image.get());
        ASSERT_EQ(found.result, 0);
        EXPECT_EQ(found.confidence, 0);
        // Without a page the corners are those of the outermost pixels, not of the picture's
        // outline: 900 x 1100 gives (0, 0), (899, 0), (899, 1099), (0, 1099).
        const int32_t w = picture->width - 1;
        const int32_t h = picture->height - 1;
        EXPECT_EQ(found.corners, (std::array<int32_t, 8>{0, 0, w, 0, w, h, 0, h}));
    }
}

TEST(FindPageQuad, TakesNullOutputsAndLeavesThePictureAsItWas) {
    const Gray picture = photo(600, 700, {100, 80, 500, 100, 480, 620, 90, 600}, Table::Grain, 8);
    support::ImagePtr image = load(picture);
    EXPECT_EQ(FindPageQuad(image.get(), nullptr, nullptr), 0);
    int32_t confidence = -1;
    // The confidence must be stored even when the corners are not wanted. It is above 0 here
    // because the picture does hold a page, so a call that skipped the search would be noticed.
    EXPECT_EQ(FindPageQuad(image.get(), nullptr, &confidence), 0);
    EXPECT_GT(confidence, 0);
    // One channel at a stride equal to the width leaves no padding, so the rows compare directly
    // with the values that were loaded.
    std::vector<uint8_t> rows(picture.values.size());
    GetBitmap(image.get(), nullptr, nullptr, picture.width, 1, rows.data());
    EXPECT_EQ(rows, picture.values);
    support::ImagePtr empty = support::makeImage();
    EXPECT_EQ(FindPageQuad(empty.get(), nullptr, &confidence), E_INVALIDARG);
    EXPECT_EQ(FindPageQuad(nullptr, nullptr, &confidence), E_INVALIDARG);
}

TEST(FindPageQuad, ReportsMemoryThatRunsOutAndStoresNothing) {
    const Gray picture = photo(600, 700, {100, 80, 500, 100, 480, 620, 90, 600}, Table::Grain, 8);
    support::ImagePtr image = load(picture);
    // The reference comes from a run without a countdown, on the same object that the failing runs
    // use; a failure that damaged the picture would show in a later round.
    const Found expected = find(image.get());
    for (uint64_t countdown = 1; countdown <= 6; ++countdown) {
        SCOPED_TRACE(countdown);
        pixwell::setAllocationFailureCountdown(countdown);
        const Found found = find(image.get());
        // The countdown goes back to 0 straight after the call, before the checks and the next
        // round, so that it covers the search alone.
        pixwell::setAllocationFailureCountdown(0);
        // Either outcome is accepted in a round: a countdown longer than the number of allocations
        // lets the call succeed, and then the answer must be the full one, not a weaker fallback.
        if (found.result == 0) {
            EXPECT_EQ(found.corners, expected.corners);
            EXPECT_EQ(found.confidence, expected.confidence);
        } else {
            EXPECT_EQ(found.result, E_OUTOFMEMORY);
            EXPECT_EQ(found.confidence, -1);
            EXPECT_EQ(found.corners[0], -99);
        }
    }
}

// ---- WarpQuad ------------------------------------------------------------

std::vector<uint8_t> rowsOf(Pixwell* image, int32_t channels, int32_t& width, int32_t& height) {
    // The size is read first because a warp may have changed it, and the buffer depends on it. The
    // stride is rounded up to a multiple of 4: 121 gray pixels take 124 bytes. Callers must index
    // with this stride, not with the width.
    GetBitmapInfo(image, &width, &height);
    const int32_t stride = (width * channels + 3) / 4 * 4;
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * height);
    GetBitmap(image, nullptr, nullptr, stride, channels, rows.data());
    return rows;
}

// The projective map of the unit square onto the quadrilateral, solved as
// the 8 x 8 linear system of its corners (not the closed form the library
// uses), then applied to output pixel (u, v) of a width x height picture.
struct Projective {
    // The coefficients of x = (m0 s + m1 t + m2) / w and y = (m3 s + m4 t + m5) / w with w = m6 s
    // + m7 t + 1. Fixing the last one at 1 leaves eight unknowns for the eight corner coordinates.
    double m[8];

    explicit Projective(const Quad& quad) {
        // Same order as a Quad, clockwise from the top-left, so that square corner k goes to
        // quadrilateral corner k.
        const double square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        double system[8][9] = {};
        for (int k = 0; k < 4; ++k) {
            const double s = square[k][0], t = square[k][1];
            const double x = quad[2 * k], y = quad[2 * k + 1];
            // Multiplying the equation for x by w makes it linear in the coefficients; the ninth
            // entry is the right-hand side. The corner (1, 0) with x = 260 gives m0 + m2 - 260 *
            // m6 = 260.
            const double rowX[9] = {s, t, 1, 0, 0, 0, -s * x, -t * x, x};
            const double rowY[9] = {0, 0, 0, s, t, 1, -s * y, -t * y, y};
            for (int j = 0; j < 9; ++j) {
                system[2 * k][j] = rowX[j];
                system[2 * k + 1][j] = rowY[j];
            }
        }
        for (int col = 0; col < 8; ++col) {
            int pivot = col;
            // The exchange of rows is needed, not just more accurate: the first row belongs to the
            // corner (0, 0) and starts with 0, so dividing by it without a swap would fail at
            // once.
            for (int r = col + 1; r < 8; ++r) {
                if (std::fabs(system[r][col]) > std::fabs(system[pivot][col])) pivot = r;
            }
            for (int j = 0; j < 9; ++j) std::swap(system[col][j], system[pivot][j]);
            // The column is cleared above the pivot as well as below it. What remains is a
            // diagonal matrix, so each unknown is one division and needs no back substitution.
            for (int r = 0; r < 8; ++r) {
                if (r == col) continue;
                const double factor = system[r][col] / system[col][col];
                for (int j = 0; j < 9; ++j) system[r][j] -= factor * system[col][j];
            }
        }
        for (int k = 0; k < 8; ++k) m[k] = system[k][8] / system[k][k];
    }

    void at(double s, double t, double& x, double& y) const {
        const double w = m[6] * s + m[7] * t + 1.0;
        x = (m[0] * s + m[1] * t + m[2]) / w;
        y = (m[3] * s + m[4] * t + m[5]) / w;
    }
};

TEST(WarpQuad, SamplesWhereTheQuadrilateralsProjectiveMapPoints) {
    // A plane of values that bilinear interpolation reproduces exactly.
    Gray ramp{300, 260, std::vector<uint8_t>(300 * 260)};
    for (int32_t y = 0; y < ramp.height; ++y) {
        // The largest value is 299 / 2 + 259 / 4 = 149 + 64 = 213, so the ramp fits in a byte.
        for (int32_t x = 0; x < ramp.width; ++x) ramp.at(x, y) = uint8_t(x / 2 + y / 4);
    }
    // The quadrilateral lies wholly within the 300 x 260 ramp, so no output pixel takes the fill
    // and ramp.at below stays in range. The halves are exact in float, so the library and the
    // check work from equal corners.
    const Quad quad = {40.5, 30.0, 260.0, 52.0, 228.0, 240.0, 22.0, 200.5};
    support::ImagePtr image = load(ramp);
    float corners[8];
    for (int k = 0; k < 8; ++k) corners[k] = float(quad[k]);
    ASSERT_EQ(WarpQuad(image.get(), corners, 120, 90, PIXWELL_NEAREST, 255), 0);
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> rows = rowsOf(image.get(), 1, width, height);
    ASSERT_EQ(width, 120);
    ASSERT_EQ(height, 90);
    const Projective map(quad);
    const int32_t stride = (width + 3) / 4 * 4;
    for (int32_t v = 0; v < height; ++v) {
        for (int32_t u = 0; u < width; ++u) {
            double x = 0.0, y = 0.0;
            // Dividing by width - 1 puts the centers of the first and last output pixels on the
            // corners themselves: u = 119 of 120 gives s = 1.
            map.at(u / double(width - 1), v / double(height - 1), x, y);
            const int32_t sx = int32_t(std::floor(x + 0.5));
            const int32_t sy = int32_t(std::floor(y + 0.5));
            // Nearest: the pixel whose center is nearest, away from ties.
            if (std::fabs(x - std::floor(x) - 0.5) < 1e-6 || std::fabs(y - std::floor(y) - 0.5) < 1e-6) {
                continue;
            }
            ASSERT_EQ(rows[static_cast<size_t>(v) * stride + u], ramp.at(sx, sy))
                << "at " << u << ", " << v;
        }
    }
}

TEST(WarpQuad, TheIdentityQuadrilateralCopiesThePicture) {
    const Gray picture = photo(200, 150, {20, 20, 180, 20, 180, 130, 20, 130}, Table::Grain, 4);
    // The corners are the centers of the outermost pixels. With the size left at 0 x 0, sides of
    // 199 and 149 give back 200 x 150; corners at 200 and 150 would scale the picture slightly.
    const float corners[8] = {0, 0, 199, 0, 199, 149, 0, 149};
    for (const int32_t method : {PIXWELL_NEAREST, PIXWELL_BILINEAR, PIXWELL_QUADRATIC,
                                 PIXWELL_CUBIC}) {
        SCOPED_TRACE(method);
        support::ImagePtr image = load(picture, 3);
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> before = rowsOf(image.get(), 3, width, height);
        ASSERT_EQ(WarpQuad(image.get(), corners, 0, 0, method, 7), 0);
        const std::vector<uint8_t> after = rowsOf(image.get(), 3, width, height);
        ASSERT_EQ(width, 200);
        ASSERT_EQ(height, 150);
        const int32_t stride = (width * 3 + 3) / 4 * 4;
        // Each kernel reaches a different distance into the border; inside
        // it, the warp is the copy.
        const int32_t margin = method == PIXWELL_NEAREST ? 0 : 2;
        for (int32_t y = margin; y < height - margin; ++y) {
            for (int32_t x = margin; x < width - margin; ++x) {
                for (int32_t c = 0; c < 3; ++c) {
                    const size_t i = static_cast<size_t>(y) * stride + x * 3 + c;
                    ASSERT_EQ(after[i], before[i]) << x << ", " << y;
                }
            }
        }
    }
}

TEST(WarpQuad, TakesItsSizeFromTheLongerSidesAndFillsBeyondThePicture) {
    const Gray picture = photo(200, 150, {20, 20, 180, 20, 180, 130, 20, 130}, Table::Grain, 4);
    support::ImagePtr image = load(picture);
    // Top 100 long, bottom 120; left 80, right sqrt(80^2 + 20^2) = 82.46.
    const float corners[8] = {-40, 10, 60, 10, 80, 90, -40, 90};
    // A zero size is taken from the longer of each pair of opposite sides, plus one because a side
    // runs from pixel center to pixel center: 120 gives 121, and 82.46 gives 83.
    ASSERT_EQ(WarpQuad(image.get(), corners, 0, 0, PIXWELL_BILINEAR, 200), 0);
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> rows = rowsOf(image.get(), 1, width, height);
    EXPECT_EQ(width, 121);
    EXPECT_EQ(height, 83);
    // The left third lies beyond the picture's left edge: the fill.
    const int32_t stride = (width + 3) / 4 * 4;
    EXPECT_EQ(rows[static_cast<size_t>(40) * stride + 5], 200);
    // This pixel samples near (42, 45), on the page and between two rows of text (45 % 24 = 21),
    // where the levels are 222 or more, so it cannot equal the fill by chance. Column 5 of the
    // same row samples near x = -35.
    EXPECT_NE(rows[static_cast<size_t>(40) * stride + 90], 200);
}

TEST(WarpQuad, RefusesBadArgumentsAndLeavesThePictureAsItWas) {
    const Gray picture = photo(120, 100, {10, 10, 110, 10, 110, 90, 10, 90}, Table::Grain, 6);
    const float good[8] = {10, 10, 100, 12, 98, 90, 12, 88};
    const float nan = std::nanf("");
    const float notFinite[8] = {10, 10, 100, 12, nan, 90, 12, 88};
    // All four corners have y = 0, so the quadrilateral has no area and no projective map leads
    // onto it.
    const float onALine[8] = {0, 0, 10, 0, 20, 0, 5, 0};
    struct Case {
        const char* name;
        const float* corners;
        int32_t width, height, method, fill;
        int32_t expected;
    };
    const Case cases[] = {
        {"no corners", nullptr, 0, 0, PIXWELL_CUBIC, 255, E_INVALIDARG},
        {"a corner not finite", notFinite, 0, 0, PIXWELL_CUBIC, 255, E_INVALIDARG},
        {"corners on a line", onALine, 0, 0, PIXWELL_CUBIC, 255, E_INVALIDARG},
        {"negative width", good, -1, 0, PIXWELL_CUBIC, 255, E_INVALIDARG},
        {"negative height", good, 0, -5, PIXWELL_CUBIC, 255, E_INVALIDARG},
        {"unknown method", good, 0, 0, 4, 255, E_INVALIDARG},
        {"fill above 255", good, 0, 0, PIXWELL_CUBIC, 256, E_INVALIDARG},
        {"fill below 0", good, 0, 0, PIXWELL_CUBIC, -1, E_INVALIDARG},
        {"too many values", good, 65536, 65536, PIXWELL_CUBIC, 255, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh picture, so that a change made by one cannot hide or cause a
        // failure in the next.
        support::ImagePtr image = load(picture);
        EXPECT_EQ(WarpQuad(image.get(), c.corners, c.width, c.height, c.method, c.fill),
                  c.expected);
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> rows = rowsOf(image.get(), 1, width, height);
        // A warp that went ahead with the good corners and no given size would leave a width of
        // 91, as their longer horizontal side is about 90.02, so the width alone gives it away.
        EXPECT_EQ(width, 120);
        EXPECT_EQ(rows[0], picture.values[0]);
    }
    support::ImagePtr empty = support::makeImage();
    EXPECT_EQ(WarpQuad(empty.get(), good, 0, 0, PIXWELL_CUBIC, 255), E_INVALIDARG);
    EXPECT_EQ(WarpQuad(nullptr, good, 0, 0, PIXWELL_CUBIC, 255), E_INVALIDARG);
}

TEST(WarpQuad, AFailedAllocationLeavesThePictureWhole) {
    const Gray picture = photo(120, 100, {10, 10, 110, 10, 110, 90, 10, 90}, Table::Grain, 6);
    const float corners[8] = {10, 10, 100, 12, 98, 90, 12, 88};
    support::ImagePtr image = load(picture);
    // A countdown of 1 makes the first allocation of the warp fail. It must be back at 0 before
    // the picture is read, or it could reach beyond the call under test.
    pixwell::setAllocationFailureCountdown(1);
    const int32_t result = WarpQuad(image.get(), corners, 0, 0, PIXWELL_CUBIC, 255);
    pixwell::setAllocationFailureCountdown(0);
    EXPECT_EQ(result, E_OUTOFMEMORY);
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rows = rowsOf(image.get(), 1, width, height);
    ASSERT_EQ(width, 120);
    ASSERT_EQ(height, 100);
    const int32_t stride = (width + 3) / 4 * 4;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            ASSERT_EQ(rows[static_cast<size_t>(y) * stride + x],
                      picture.values[static_cast<size_t>(y) * width + x]);
        }
    }
}

// A bilinear turn leaves 16-bit or 4-byte planes; the finder and the warp
// read every form as the bytes it holds.
TEST(PageQuadPlaneForms, EveryFormGivesTheBytesResults) {
    const Quad page{40, 30, 260, 45, 250, 200, 30, 190};
    const Gray picture = photo(300, 230, page, Table::Stripes, 11);
    const float corners[8] = {40, 30, 260, 45, 250, 200, 30, 190};
    Found expected{};
    std::vector<uint8_t> expectedRows;
    // The narrow form has to come first: its round stores the results that the other two are
    // compared with.
    for (const support::PlaneForm form :
         {support::PlaneForm::narrow, support::PlaneForm::mid, support::PlaneForm::wide}) {
        SCOPED_TRACE(support::formName(form));
        support::ImagePtr image = load(picture, 3);
        ASSERT_TRUE(support::putInForm(*image, form));
        // The search runs before the warp because the warp replaces the picture it would search.
        const Found found = find(image.get());
        ASSERT_EQ(found.result, 0);
        ASSERT_EQ(WarpQuad(image.get(), corners, 0, 0, PIXWELL_BILINEAR, 255), 0);
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> rows = rowsOf(image.get(), 3, width, height);
        if (form == support::PlaneForm::narrow) {
            // Without this check all forms could agree on finding no page, and the comparison
            // would prove nothing about the corners.
            ASSERT_GT(found.confidence, 0);
            expected = found;
            expectedRows = rows;
            continue;
        }
        EXPECT_EQ(found.corners, expected.corners);
        EXPECT_EQ(found.confidence, expected.confidence);
        EXPECT_EQ(rows, expectedRows);
    }
}

}  // namespace

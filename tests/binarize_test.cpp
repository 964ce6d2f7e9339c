// The threshold binarizations through the public header: the block layout
// and bit order of the 1-bit conversions, the four rules on small fixtures
// and against a plain per-pixel reference, the 24-bit source through the
// gray rule, the refusals and allocation failures.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"
#include "binarize/binarize.h"
#include "common/alloc.h"
#include "reference/convert_reference.h"
#include "support/host_block.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixtures built from fixed seeds or literals go through the exported 8-bit and 24-bit binarizers,
// and the packed blocks that come back are compared byte for byte with literals or with slow
// references that decide each pixel on its own. The settings travel as one value whose threshold
// is the cut-off for the fixed method, ignored for Otsu, and the deviation range for the adaptive
// one, where 0 asks for the automatic range. Color input is checked against its own gray
// conversion. The last groups cover null results, for refused arguments and for allocations made
// to fail by a countdown that has to be switched off again.
struct Method {
    int32_t method;
    int32_t threshold;
    int32_t window;
    float strength;
};

// The expected length counts whole padded rows, so a comparison of two results also covers the
// unused bits and bytes at the end of each row.
Bytes binarize8(int32_t width, int32_t height, int32_t stride, const Bytes& source,
                const Method& m) {
    return support::takeBlock(BinarizeBmp8bpp_to_1bpp(width, height, stride, 1, source.data(),
                                                      m.method, m.threshold, m.window,
                                                      m.strength),
                              reference::bitStride(width) * height);
}

Bytes binarize24(int32_t width, int32_t height, int32_t stride, const Bytes& source,
                 const Method& m) {
    return support::takeBlock(BinarizeBmp24bpp_to_1bpp(width, height, stride, 3, source.data(),
                                                       m.method, m.threshold, m.window,
                                                       m.strength),
                              reference::bitStride(width) * height);
}

// The standard fixes the sequence of mt19937 for a given seed, so a failing case repeats with the
// same bytes on every platform. Each byte is the low 8 bits of one draw.
Bytes randomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// Light text-like content on a slope of light: what the adaptive rule is for.
Bytes pageGray(int32_t width, int32_t height, int32_t stride, uint32_t seed) {
    std::mt19937 random(seed);
    // The last row ends at its last pixel, with no padding behind it, so the source is as short as
    // the layout permits. The padding of the other rows holds 0xAB, a value that would disturb
    // histograms and window sums if it were taken for pixels.
    Bytes rows(static_cast<size_t>(height - 1) * stride + width, 0xAB);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The paper brightens from 90 at the left to just under 240 at the right. Ink is half
            // of that, so at width 45 the ink in the last column (118) is lighter than the paper
            // in the first (90), and no single threshold separates the two.
            const int light = 90 + 150 * x / width;
            // Ink fills rows 3 to 5 of every 12 and leaves out two columns of every ten, which
            // gives lines with gaps between short strokes.
            const bool ink = (y / 3) % 4 == 1 && (x / 2) % 5 != 0;
            // The noise is -8 to 8. The cast comes before the subtraction because the draw is
            // unsigned.
            const int value = (ink ? light / 2 : light) + static_cast<int>(random() % 17) - 8;
            rows[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
    }
    return rows;
}

// The rules as a host would write them: bit per pixel, most significant first.
template <typename Light>
Bytes referenceBits(int32_t width, int32_t height, Light light) {
    const size_t stride = reference::bitStride(width);
    // Starting from zero also fixes the padding: bits past the width stay 0, and the tests require
    // the same of the library's rows.
    Bytes bits(stride * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Pixel 10, for example, sets 0x80 >> 2 = 0x20 in byte 1.
            if (light(x, y)) bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return bits;
}

// Sauvola's rule with each window summed pixel by pixel; range 0 is the
// automatic one (from the windows of every fourth row).
Bytes referenceAdaptive(int32_t width, int32_t height, int32_t stride, const Bytes& gray,
                        int32_t window, float strength, int32_t range) {
    const int32_t half = window / 2;
    struct Sums { double count, sum, squares; };
    auto windowAt = [&](int32_t x, int32_t y) {
        int64_t n = 0, s = 0, q = 0;
        // The window is cut off at the picture's edges instead of being padded, so its count
        // varies: a window of 5 holds 25 pixels inside the picture but only 9 at a corner.
        for (int32_t wy = std::max(0, y - half); wy <= std::min(height - 1, y + half); ++wy) {
            for (int32_t wx = std::max(0, x - half); wx <= std::min(width - 1, x + half); ++wx) {
                const int64_t v = gray[static_cast<size_t>(wy) * stride + wx];
                ++n, s += v, q += v * v;
            }
        }
        return Sums{double(n), double(s), double(q)};
    };
    double r = range;
    // The automatic range is the largest standard deviation of the sampled windows. Only the
    // centres skip rows; each window still sums all the rows it covers.
    if (range == 0) {
        double largest = 0;
        for (int32_t y = 0; y < height; y += 4) {
            for (int32_t x = 0; x < width; ++x) {
                const Sums w = windowAt(x, y);
                // count * squares - sum^2 is the variance times count^2, hence the division. The
                // root is taken once, after the largest value is known.
                largest = std::max(largest, (w.count * w.squares - w.sum * w.sum) / (w.count * w.count));
            }
        }
        // The floor of 32 keeps a nearly even picture from getting a tiny range, which would raise
        // the threshold close to the local mean and turn noise dark.
        r = std::max(std::sqrt(largest), 32.0);
    }
    const double k = strength;
    return referenceBits(width, height, [&](int32_t x, int32_t y) {
        const Sums w = windowAt(x, y);
        const double variance = w.count * w.squares - w.sum * w.sum;
        const double v = gray[static_cast<size_t>(y) * stride + x];
        // The rule is v > mean * (1 - k + k * deviation / r). Multiplied by count^2 * r,
        // everything but the deviation term moves to the left and becomes the margin. A flat
        // window of 25 pixels of 200 with k 0.2 and r 128 gives about 16,000,000 - 12,800,000 =
        // 3,200,000.
        const double margin = (w.count * w.count) * (v * r) - ((r * w.count) * w.sum) * (1.0 - k);
        // Squaring both sides avoids the root but loses the sign, so a margin that is not positive
        // must be ruled out first. Equality counts as dark. The results are compared exactly, so
        // regrouping these products could change a pixel that lies on the boundary.
        return margin > 0 && margin * margin > ((w.sum * k) * (w.sum * k)) * variance;
    });
}

// ---- Fixed threshold ------------------------------------------------------

struct FixedCase {
    Bytes row;
    int32_t threshold;
    Bytes expected;  // one row of bitStride bytes
};

TEST(BinarizeFixed, LightIsAboveTheThresholdLeftmostPixelOnTop) {
    // In the first row a pixel equal to 128 stays dark and 129 is light: the first eight give
    // 01011010 = 0x5A, and the last two, 255 and 1, give 10 at the top of the next byte, 0x80.
    // Threshold 255 leaves nothing light.
    const FixedCase cases[] = {
        {{128, 129, 0, 255, 200, 100, 129, 128, 255, 1}, 128, {0x5A, 0x80, 0, 0}},
        {{0, 1, 0, 1, 0}, 0, {0x50, 0, 0, 0}},
        {{255, 255, 255}, 255, {0, 0, 0, 0}},
        {{255, 255, 255, 255, 255, 255, 255, 255, 255}, 254, {0xFF, 0x80, 0, 0}},
    };
    for (const FixedCase& c : cases) {
        const int32_t width = static_cast<int32_t>(c.row.size());
        EXPECT_EQ(binarize8(width, 1, width, c.row, {PIXWELL_THRESHOLD_FIXED, c.threshold, 0, 0}),
                  c.expected)
            << "threshold " << c.threshold << " width " << width;
    }
}

TEST(BinarizeFixed, PaddedStridesAndEveryThresholdMatchTheReference) {
    // The widths lie on both sides of a full byte (8 pixels) and of a full 4-byte row (32 pixels),
    // where packing errors at the row's end would show.
    for (int32_t width : {1, 7, 8, 9, 31, 32, 33, 70}) {
        const int32_t height = 5, stride = width + 3;
        // The three padding bytes between rows are random as well, so a result that depended on
        // them would differ from the reference.
        const Bytes gray = randomBytes(static_cast<size_t>(height - 1) * stride + width, width);
        const Bytes before = gray;
        for (int32_t threshold : {0, 1, 127, 128, 200, 255}) {
            const Bytes expected = referenceBits(width, height, [&](int32_t x, int32_t y) {
                return gray[static_cast<size_t>(y) * stride + x] > threshold;
            });
            EXPECT_EQ(binarize8(width, height, stride, gray,
                                {PIXWELL_THRESHOLD_FIXED, threshold, 0, 0}),
                      expected)
                << "width " << width << " threshold " << threshold;
        }
        EXPECT_EQ(gray, before) << "the source is only read";
    }
}

// ---- Otsu -------------------------------------------------------------------

struct OtsuCase {
    const char* name;
    std::vector<std::pair<int, uint64_t>> counts;  // value, count
    int32_t threshold;
};

TEST(BinarizeOtsu, ThresholdOfSmallHistograms) {
    // A split is scored by the class counts times the squared distance of the class means. For 0,
    // 10 and 250 the split at 0 scores 1 * 2 * 130^2 = 33,800 and the split at 10 scores 2 * 1 *
    // 245^2 = 120,050, so 10 wins. In the last case the product of the class counts is about 2 *
    // 10^19, more than 64 bits hold.
    const OtsuCase cases[] = {
        {"one value has no split", {{77, 10}}, 128},
        {"a gap: the smallest of the equal scores", {{50, 3}, {150, 1}}, 50},
        {"the lone dark value splits off", {{0, 1}, {100, 1}, {101, 1}}, 0},
        {"the lone light value splits off", {{0, 1}, {10, 1}, {250, 1}}, 10},
        {"two flat classes", {{20, 500}, {21, 500}, {220, 300}, {221, 300}}, 21},
        {"extremes only", {{0, 7}, {255, 9}}, 0},
        {"counts past 32 bits", {{30, 5000000000ull}, {31, 1}, {200, 4000000000ull}}, 31},
    };
    for (const OtsuCase& c : cases) {
        uint64_t histogram[256] = {};
        for (const auto& [value, count] : c.counts) histogram[value] = count;
        EXPECT_EQ(pixwell::otsuThreshold(histogram), c.threshold) << c.name;
    }
}

TEST(BinarizeOtsu, PictureIsThresholdedAtItsHistogramsThreshold) {
    const int32_t width = 45, height = 13, stride = 48;
    const Bytes gray = pageGray(width, height, stride, 5);
    // The histogram is counted over pixels only, without the three padding bytes of each row,
    // because the library's threshold must come from the same counts.
    uint64_t histogram[256] = {};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) ++histogram[gray[y * stride + x]];
    const int32_t threshold = pixwell::otsuThreshold(histogram);
    // This guards the fixture itself: a threshold near either end of the values would leave almost
    // a single tone, and the comparison below would prove little.
    ASSERT_GT(threshold, 40);
    ASSERT_LT(threshold, 200);
    const Bytes expected = referenceBits(width, height, [&](int32_t x, int32_t y) {
        return gray[y * stride + x] > threshold;
    });
    EXPECT_EQ(binarize8(width, height, stride, gray, {PIXWELL_THRESHOLD_OTSU, -5, 0, 0}), expected)
        << "the threshold argument is not looked at";
}

// ---- Adaptive -------------------------------------------------------------

TEST(BinarizeAdaptive, FlatPictureIsLightUnlessTheStrengthIsZeroOrItIsBlack) {
    // In a flat window the deviation is 0 and the threshold falls to value * (1 - strength). So
    // 200 with 0.2 is compared with 160 and is light, while strength 0 compares 200 with itself
    // and black compares 0 with 0, and both stay dark.
    struct Case { uint8_t value; float strength; int32_t range; bool light; };
    for (const Case c : {Case{200, 0.2f, 128, true}, Case{1, 0.5f, 0, true},
                         Case{200, 0.0f, 128, false}, Case{0, 0.3f, 0, false},
                         Case{255, 1.0f, 1, true}}) {
        const Bytes flat(12 * 5, c.value);
        const Bytes bits =
            binarize8(12, 5, 12, flat, {PIXWELL_THRESHOLD_ADAPTIVE, c.range, 5, c.strength});
        // Twelve light pixels fill one byte and the upper half of the next; the rest of the 4-byte
        // row is padding.
        const Bytes row = c.light ? Bytes{0xFF, 0xF0, 0, 0} : Bytes{0, 0, 0, 0};
        for (int32_t y = 0; y < 5; ++y) {
            EXPECT_EQ(Bytes(bits.begin() + 4 * y, bits.begin() + 4 * y + 4), row)
                << int(c.value) << " strength " << c.strength;
        }
    }
}

TEST(BinarizeAdaptive, WindowSumsMatchAPixelByPixelReference) {
    struct Case { int32_t width, height, window; float strength; int32_t range; };
    // The shapes cover a single pixel, a window of 255 that spans the whole 70 x 12 picture from
    // every position, and a window of 31 over three columns, which is cut at both sides but still
    // moves down the rows.
    const Case cases[] = {
        {1, 1, 3, 0.3f, 128},    {5, 3, 3, 0.2f, 0},     {17, 9, 15, 0.34f, 128},
        {40, 33, 7, 0.5f, 0},    {70, 12, 255, 1.0f, 1}, {3, 60, 31, 0.1f, 255},
        {64, 64, 21, 0.25f, 0},  {9, 9, 9, 0.0f, 64},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const int32_t stride = c.width + 5;
        // Both pictures are built before the loop body runs and so share one seed; the two
        // increments below then make the next case start two seeds later.
        for (const Bytes& gray : {pageGray(c.width, c.height, stride, seed),
                                  randomBytes(static_cast<size_t>(c.height - 1) * stride + c.width,
                                              seed)}) {
            EXPECT_EQ(binarize8(c.width, c.height, stride, gray,
                                {PIXWELL_THRESHOLD_ADAPTIVE, c.range, c.window, c.strength}),
                      referenceAdaptive(c.width, c.height, stride, gray, c.window, c.strength,
                                        c.range))
                << c.width << " x " << c.height << " window " << c.window << " range " << c.range;
            ++seed;
        }
    }
}

TEST(BinarizeAdaptive, FullWindowOfTheLargestValuesStaysExact) {
    // n = 255^2, sums at their largest: every product below the root still
    // fits a double's mantissa, so the flat page stays light.
    const int32_t side = 300;
    // A side of 300 is needed for uncut windows of 255: they exist only around the centres 127 to
    // 172 in each direction.
    Bytes white(static_cast<size_t>(side) * side, 255);
    // Each full window contains this pixel. Its count * squares - sum^2 is then just 65,024, the
    // difference of two products near 2.7 * 10^14, so lost low digits would show.
    white[side * 150 + 150] = 254;
    const Bytes bits =
        binarize8(side, side, side, white, {PIXWELL_THRESHOLD_ADAPTIVE, 255, 255, 0.01f});
    EXPECT_EQ(bits, referenceAdaptive(side, side, side, white, 255, 0.01f, 255));
    // The first eight pixels are checked without the reference as well: their windows do not reach
    // the darker pixel, and 255 is above its threshold of about 252.
    EXPECT_EQ(bits[0], 0xFF);
}

TEST(BinarizeAdaptive, AutomaticRangeStretchesFaintInkButNotPaperNoise) {
    // Gray strokes (a contrast of 80, the largest deviation about 40) vanish
    // at Sauvola's 128 with k 0.5 and show with the automatic range; noise of
    // a few units on paper alone stays light: the range never goes below 32.
    const int32_t width = 40, height = 20;
    Bytes faint(width * height, 200), paper(width * height, 200);
    std::mt19937 random(3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Four strokes, each two columns wide, make 8 ink columns in every row.
            if (x % 10 < 2) faint[y * width + x] = 120;
            paper[y * width + x] = static_cast<uint8_t>(197 + random() % 7);
        }
    }
    auto darkCount = [](const Bytes& bits) {
        int dark = 0;
        // The sizes are those of this test's pictures: 40 pixels take 5 bytes, padded to rows of
        // 8.
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 40; ++x) dark += !(bits[y * 8 + x / 8] & (0x80 >> (x % 8)));
        return dark;
    };
    // Around an inner stroke the mean is about 182 and the deviation about 33, so range 128 puts
    // the threshold near 115, below the ink's 120.
    EXPECT_EQ(darkCount(binarize8(width, height, width, faint, {PIXWELL_THRESHOLD_ADAPTIVE, 128, 9, 0.5f})), 0);
    // The largest deviation, about 39, is found at the left edge, where 2 of 5 columns are ink.
    // With it as the range the threshold at an inner stroke rises to about 168, so all the ink
    // turns dark while the paper at 200 stays light.
    EXPECT_EQ(darkCount(binarize8(width, height, width, faint, {PIXWELL_THRESHOLD_ADAPTIVE, 0, 9, 0.5f})),
              8 * height);
    // Values from 197 to 203 deviate by 3 at most, so with the floor of 32 the threshold stays
    // below 112.
    EXPECT_EQ(darkCount(binarize8(width, height, width, paper, {PIXWELL_THRESHOLD_ADAPTIVE, 0, 9, 0.5f})), 0);
}

// ---- Both sources, refusals, memory -----------------------------------------

// ---- Local ---------------------------------------------------------------

// The local rule summed pixel by pixel: three 7-wide boxes along the rows,
// three down the columns, each with the ends repeated.
Bytes referenceLocal(int32_t width, int32_t height, int32_t stride, const Bytes& gray) {
    std::vector<int64_t> sums(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) sums[y * width + x] = gray[static_cast<size_t>(y) * stride + x];
    }
    auto pass = [&](bool down) {
        const std::vector<int64_t> in = sums;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                int64_t sum = 0;
                for (int32_t d = -3; d <= 3; ++d) {
                    const int32_t ux = down ? x : std::clamp(x + d, 0, width - 1);
                    const int32_t uy = down ? std::clamp(y + d, 0, height - 1) : y;
                    sum += in[uy * width + ux];
                }
                sums[y * width + x] = sum;
            }
        }
    };
    for (int i = 0; i < 6; ++i) pass(i >= 3);
    uint64_t histogram[256] = {};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) ++histogram[gray[static_cast<size_t>(y) * stride + x]];
    }
    const int32_t t = pixwell::otsuThreshold(histogram);
    // Faint ink: the light values' mean at most 32 above the threshold.
    uint64_t lightCount = 0, lightSum = 0;
    for (int32_t v = t + 1; v < 256; ++v) {
        lightCount += histogram[v];
        lightSum += histogram[v] * uint64_t(v);
    }
    const bool faint = lightCount > 0 && lightSum <= uint64_t(t + 32) * lightCount;
    return referenceBits(width, height, [&](int32_t x, int32_t y) {
        const int64_t v = gray[static_cast<size_t>(y) * stride + x];
        const int64_t sum = sums[y * width + x];
        return !(v <= t &&
                 (!faint || (v + 12) * 117649 <= sum || sum * 4 <= t * 3 * 117649));
    });
}

TEST(BinarizeLocal, MatchesAPixelByPixelReference) {
    // Narrower and shorter than a box, and ordinary pages with padded rows.
    struct Size { int32_t width, height, stride; };
    for (const Size s : {Size{1, 1, 1}, Size{3, 2, 5}, Size{8, 9, 8}, Size{29, 23, 37},
                         Size{64, 40, 64}}) {
        const Bytes page = pageGray(s.width, s.height, s.stride, uint32_t(s.width));
        // The same page faint (its levels a quarter as far from white): the
        // local test applies there, Otsu's threshold alone on the page.
        Bytes faint = page;
        for (uint8_t& value : faint) value = uint8_t(255 - (255 - value) / 4);
        for (const Bytes* rows : {&page, static_cast<const Bytes*>(&faint)}) {
            EXPECT_EQ(binarize8(s.width, s.height, s.stride, *rows,
                                {PIXWELL_THRESHOLD_LOCAL, 0, 0, 0}),
                      referenceLocal(s.width, s.height, s.stride, *rows))
                << s.width << " x " << s.height << (rows == &faint ? " faint" : "");
        }
    }
}

TEST(BinarizeLocal, KeepsAFaintBlurredStrokeThinAndThePaperNoiseLight) {
    // Paper at 240 with noise of +-3, one stroke of 170 blurred into 210 and
    // 228 each side: so little ink that Otsu's threshold takes the halo too.
    const int32_t width = 120, height = 20;
    std::mt19937 random(3);
    Bytes page(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t side = std::min(std::abs(x - 59), std::abs(x - 60));
            const int32_t value = side == 0 ? 170 : side == 1 ? 210 : side == 2 ? 228 : 240;
            page[y * width + x] = uint8_t(value + int32_t(random() % 7) - 3);
        }
    }
    const size_t bitRow = reference::bitStride(width);
    // Dark pixels per column.
    auto darkCounts = [&](int32_t method) {
        const Bytes bits = binarize8(width, height, width, page, {method, 0, 0, 0});
        std::vector<int32_t> counts(width, 0);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) counts[x] += !(bits[y * bitRow + x / 8] & (0x80 >> (x % 8)));
        }
        return counts;
    };
    const std::vector<int32_t> local = darkCounts(PIXWELL_THRESHOLD_LOCAL);
    const std::vector<int32_t> otsu = darkCounts(PIXWELL_THRESHOLD_OTSU);
    EXPECT_EQ(otsu[58] + otsu[61], 2 * height) << "the halo Otsu keeps";
    EXPECT_EQ(local[59] + local[60], 2 * height);
    EXPECT_LT(local[58] + local[61], height / 2);
    for (int32_t x = 0; x < width; ++x) {
        if (x < 58 || x > 61) {
            EXPECT_EQ(local[x], 0) << x;
        }
    }
}

TEST(BinarizeLocal, KeepsABroadDarkAreaWhole) {
    // A 40 x 30 patch of 60 whose edges blur to the paper's 240 over 9
    // pixels: its inside is no darker than around it, yet it is ink (a bold
    // stroke's core, a picture's shadow), where the halo test alone leaves
    // only an outline.
    const int32_t width = 100, height = 70;
    Bytes page(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t outside = std::max({30 - x, x - 69, 20 - y, y - 49, 0});
            page[y * width + x] = uint8_t(std::min(240, 60 + 20 * outside));
        }
    }
    const Bytes bits = binarize8(width, height, width, page, {PIXWELL_THRESHOLD_LOCAL, 0, 0, 0});
    const size_t bitRow = reference::bitStride(width);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool dark = !(bits[y * bitRow + x / 8] & (0x80 >> (x % 8)));
            if (page[y * width + x] == 60) {
                EXPECT_TRUE(dark) << x << ", " << y;
            } else if (page[y * width + x] == 240) {
                EXPECT_FALSE(dark) << x << ", " << y;
            }
        }
    }
}

TEST(Binarize, ColorRowsGiveTheBitsOfTheirGrayRows) {
    const int32_t width = 37, height = 11, stride = 37 * 3 + 2;
    const Bytes color = randomBytes(static_cast<size_t>(height - 1) * stride + width * 3, 9);
    const Bytes before = color;
    const size_t grayStride = reference::grayStride(width);
    // The gray rows come from the library's own conversion, so this test checks that both paths
    // agree, not that the gray rule itself is right.
    const Bytes gray = support::takeBlock(
        ConvertBmp24bpp_to_8bpp(width, height, stride, 3, color.data()), grayStride * height);
    // The adaptive method runs twice, with the automatic range and with a given one.
    for (const Method& m : {Method{PIXWELL_THRESHOLD_FIXED, 100, 0, 0},
                            Method{PIXWELL_THRESHOLD_OTSU, 0, 0, 0},
                            Method{PIXWELL_THRESHOLD_ADAPTIVE, 0, 9, 0.3f},
                            Method{PIXWELL_THRESHOLD_ADAPTIVE, 100, 9, 0.3f}}) {
        EXPECT_EQ(binarize24(width, height, stride, color, m),
                  binarize8(width, height, static_cast<int32_t>(grayStride), gray, m))
            << "method " << m.method;
    }
    EXPECT_EQ(color, before);
}

TEST(Binarize, InvalidArgumentsGiveNull) {
    const Bytes pixels(64, 100);
    const Method otsu{PIXWELL_THRESHOLD_OTSU, 0, 0, 0};
    struct Frame { int32_t width, height, stride, bytesPerPixel; };
    for (const Frame f : {Frame{0, 1, 3, 1}, Frame{1, 0, 3, 1}, Frame{1, 1, 0, 1},
                          Frame{1, 1, 3, 0}, Frame{-4, 1, 3, 1}}) {
        EXPECT_EQ(BinarizeBmp8bpp_to_1bpp(f.width, f.height, f.stride, f.bytesPerPixel,
                                          pixels.data(), otsu.method, 0, 0, 0),
                  nullptr);
        EXPECT_EQ(BinarizeBmp24bpp_to_1bpp(f.width, f.height, f.stride, f.bytesPerPixel,
                                           pixels.data(), otsu.method, 0, 0, 0),
                  nullptr);
    }
    EXPECT_EQ(BinarizeBmp8bpp_to_1bpp(1, 1, 1, 1, nullptr, otsu.method, 0, 0, 0), nullptr);
    EXPECT_EQ(BinarizeBmp24bpp_to_1bpp(1, 1, 3, 3, nullptr, otsu.method, 0, 0, 0), nullptr);
    const Method refused[] = {
        {4, 128, 15, 0.3f},
        {-1, 128, 15, 0.3f},
        {PIXWELL_THRESHOLD_FIXED, 256, 15, 0.3f},
        {PIXWELL_THRESHOLD_FIXED, -1, 15, 0.3f},
        {PIXWELL_THRESHOLD_ADAPTIVE, 0, 16, 0.3f},
        {PIXWELL_THRESHOLD_ADAPTIVE, 0, 1, 0.3f},
        {PIXWELL_THRESHOLD_ADAPTIVE, 0, 257, 0.3f},
        {PIXWELL_THRESHOLD_ADAPTIVE, 0, 15, -0.01f},
        {PIXWELL_THRESHOLD_ADAPTIVE, 0, 15, 1.01f},
        {PIXWELL_THRESHOLD_ADAPTIVE, 0, 15, NAN},
        {PIXWELL_THRESHOLD_ADAPTIVE, 0, 15, INFINITY},
        {PIXWELL_THRESHOLD_ADAPTIVE, -1, 15, 0.3f},
        {PIXWELL_THRESHOLD_ADAPTIVE, 256, 15, 0.3f},
    };
    for (const Method& m : refused) {
        EXPECT_EQ(BinarizeBmp8bpp_to_1bpp(4, 4, 4, 1, pixels.data(), m.method, m.threshold,
                                          m.window, m.strength),
                  nullptr)
            << m.method << " " << m.threshold << " " << m.window << " " << m.strength;
        EXPECT_EQ(BinarizeBmp24bpp_to_1bpp(4, 4, 12, 3, pixels.data(), m.method, m.threshold,
                                           m.window, m.strength),
                  nullptr);
    }
    // Parameters of other methods are not looked at.
    EXPECT_FALSE(binarize8(4, 4, 4, pixels, {PIXWELL_THRESHOLD_FIXED, 9, -7, NAN}).empty());
    EXPECT_FALSE(binarize8(4, 4, 4, pixels, {PIXWELL_THRESHOLD_OTSU, 900, -3, NAN}).empty());
    EXPECT_FALSE(binarize8(4, 4, 4, pixels, {PIXWELL_THRESHOLD_LOCAL, 900, -3, NAN}).empty());
}

TEST(Binarize, BlockPastThirtyTwoBitsIsRefusedBeforeAnythingIsRead) {
    // Otsu has to read the pixels to find its threshold, so a size check made after that step
    // would already have run past this single byte.
    const uint8_t pixel = 0;
    // 2^31 - 1 rows of 4 bytes pass 2^32 - 1; the one pixel is never read.
    EXPECT_EQ(BinarizeBmp8bpp_to_1bpp(1, INT32_MAX, 1, 1, &pixel, PIXWELL_THRESHOLD_OTSU, 0, 0, 0),
              nullptr);
    EXPECT_EQ(BinarizeBmp24bpp_to_1bpp(1, INT32_MAX, 3, 3, &pixel, PIXWELL_THRESHOLD_OTSU, 0, 0, 0),
              nullptr);
}

TEST(Binarize, AdaptiveRowsPastTheAddressSpaceAreRefusedBeforeAnythingIsRead) {
    // Five working rows of 2^30 32-bit values do not fit a 32-bit process:
    // their byte count must not wrap into a small allocation.
    if (sizeof(void*) != 4) {
        // A 64-bit process may well obtain the rows, and the call would then read 2^30 pixels from
        // a source of one byte.
        GTEST_SKIP() << "only a 32-bit process runs out of address space here";
    }
    const uint8_t pixel = 0;
    // Five rows of 2^32 bytes come to exactly 0 modulo 2^32. The 1-bit block itself needs only
    // 2^27 bytes, so it is the working rows that have to cause the refusal.
    EXPECT_EQ(BinarizeBmp8bpp_to_1bpp(1 << 30, 1, 1 << 30, 1, &pixel,
                                      PIXWELL_THRESHOLD_ADAPTIVE, 0, 3, 0.5f),
              nullptr);
}

TEST(Binarize, WorkingMemoryPastThirtyTwoBitsIsRefusedBeforeAnythingIsRead) {
    // Rows of 32-bit values for these sizes pass 2^32 - 1 bytes; a 64-bit
    // system would grant them and then fail to provide them. The one pixel is
    // never read.
    const uint8_t pixel = 0;
    struct Case { int32_t method, width, height; };
    for (const Case c : {Case{PIXWELL_THRESHOLD_ADAPTIVE, INT32_MAX, 1},
                         Case{PIXWELL_THRESHOLD_ADAPTIVE, INT32_MAX - 31, 1},
                         Case{PIXWELL_THRESHOLD_ADAPTIVE, 214748365, 1},
                         Case{PIXWELL_THRESHOLD_LOCAL, INT32_MAX, 1},
                         Case{PIXWELL_THRESHOLD_LOCAL, 32768, 16384}}) {
        EXPECT_EQ(BinarizeBmp8bpp_to_1bpp(c.width, c.height, c.width, 1, &pixel, c.method, 0, 3,
                                          0.5f),
                  nullptr)
            << c.method << " " << c.width << " x " << c.height;
        EXPECT_EQ(BinarizeBmp24bpp_to_1bpp(c.width, c.height, INT32_MAX, 3, &pixel, c.method, 0,
                                           3, 0.5f),
                  nullptr)
            << c.method << " " << c.width << " x " << c.height;
    }
}

class BinarizeAllocation : public ::testing::Test {
protected:
    // The countdown outlives a test, so it is cleared even when an assertion ends the test early;
    // otherwise it could fail an allocation in a later one.
    void TearDown() override { pixwell::setAllocationFailureCountdown(0); }
};

TEST_F(BinarizeAllocation, EveryFailingAllocationGivesNullAndTheNextCallSucceeds) {
    const int32_t width = 30, height = 7;
    const Bytes color = randomBytes(static_cast<size_t>(width) * 3 * height, 4);
    for (const Method& m : {Method{PIXWELL_THRESHOLD_FIXED, 128, 0, 0},
                            Method{PIXWELL_THRESHOLD_OTSU, 0, 0, 0},
                            Method{PIXWELL_THRESHOLD_ADAPTIVE, 0, 5, 0.3f},
                            Method{PIXWELL_THRESHOLD_LOCAL, 0, 0, 0}}) {
        const Bytes expected = binarize24(width, height, width * 3, color, m);
        ASSERT_FALSE(expected.empty());
        // The countdown passes every allocation of the call once it succeeds.
        for (uint64_t failing = 1; failing < 20; ++failing) {
            pixwell::setAllocationFailureCountdown(failing);
            uint8_t* block = BinarizeBmp24bpp_to_1bpp(width, height, width * 3, 3, color.data(),
                                                      m.method, m.threshold, m.window, m.strength);
            pixwell::setAllocationFailureCountdown(0);
            if (block != nullptr) {
                EXPECT_GT(failing, 2u) << "the gray rows and the block at least";
                EXPECT_EQ(support::takeBlock(block, expected.size()), expected);
                break;
            }
            EXPECT_EQ(binarize24(width, height, width * 3, color, m), expected)
                << "after failing allocation " << failing;
        }
    }
}

}  // namespace

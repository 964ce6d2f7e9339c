/*
 * Checks the nearest, bilinear, quadratic and cubic kernels on small pictures: which positions
 * count as inside, how results are rounded, truncated and clamped, and whether byte and 32-bit
 * storage agree. Pictures are built as 32-bit planes, wrapped in a SourceView and passed to
 * sample(), which picks the kernel instantiation from the view's storage form. Expected values
 * come from hand-written tables or, for the random and corner tests, from reference::sample. A
 * view holds only pointers, so the plane or byte vector behind it has to outlive every sampling
 * call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "geometry/interpolation.h"
#include "reference/geometry_reference.h"

namespace {

using pixwell::SourceView;

// The numbers matter: they index the name table in PrintTo and are handed as they are to
// reference::sample, so a reordering has to be carried through to both.
enum Method { kNearest = 0, kBilinear = 1, kQuadratic = 2, kCubic = 3 };

// One plane of width x height values, given row by row.
struct Plane {
    int32_t width;
    int32_t height;
    std::vector<int32_t> values;

    // All three channel pointers name the same plane, since the one-channel tests need no distinct
    // ones. The pointers go stale once values is resized or the Plane is destroyed.
    SourceView view() const { return {{values.data(), values.data(), values.data()}, width, height}; }
};

// Appends row by row, so value(x, y) lands at index y * width + x. The generator is a plain
// function pointer, which rules out lambdas that capture.
Plane planeOf(int32_t width, int32_t height, int32_t (*value)(int32_t x, int32_t y)) {
    Plane plane{width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            plane.values.push_back(value(x, y));
        }
    }
    return plane;
}

// Rows that all repeat `row`.
Plane repeatedRows(std::vector<int32_t> row, int32_t height) {
    // The width comes from the row's length: {0, 100, 200} with height 4 becomes a 3 x 4 plane of
    // 12 values.
    Plane plane{static_cast<int32_t>(row.size()), height, {}};
    for (int32_t y = 0; y < height; ++y) {
        plane.values.insert(plane.values.end(), row.begin(), row.end());
    }
    return plane;
}

// Sample has to be the element type the view's pointers really refer to. The return value is the
// kernel's own verdict on whether the position is inside.
template <typename Sample>
bool sampleOf(Method method, const SourceView& view, double fx, double fy, int32_t& value) {
    switch (method) {
        case kNearest: return pixwell::sampleNearest<1, Sample>(view, fx, fy, &value);
        case kBilinear: return pixwell::sampleBilinear<1, Sample>(view, fx, fy, &value);
        case kQuadratic: return pixwell::sampleQuadratic<1, Sample>(view, fx, fy, &value);
        case kCubic: return pixwell::sampleCubic<1, Sample>(view, fx, fy, &value);
    }
    // Reached only by a number outside the enum; each named method returns from the switch.
    return false;
}

// Through the kernel of the view's storage form.
bool sample(Method method, const SourceView& view, double fx, double fy, int32_t& value) {
    return view.narrow() ? sampleOf<uint8_t>(method, view, fx, fy, value)
                         : sampleOf<int32_t>(method, view, fx, fy, value);
}

// The plane's values as bytes (they must fit), with the planes' slack.
std::vector<uint8_t> bytesOf(const std::vector<int32_t>& values) {
    std::vector<uint8_t> bytes(values.size() + pixwell::kPlaneSlack, 0);
    // The copy narrows each value without a check, so 300 would silently become 44; callers pass
    // only 0..255.
    std::copy(values.begin(), values.end(), bytes.begin());
    return bytes;
}

// kNarrowSample is what makes sample() choose the uint8_t kernels for this view. The view points
// into bytes, so pass a vector that stays alive, not a temporary.
SourceView narrowView(const std::vector<uint8_t>& bytes, int32_t width, int32_t height) {
    return {{bytes.data(), bytes.data(), bytes.data()}, width, height, pixwell::kNarrowSample};
}

// A linear ramp is reproduced by every kernel except for rounding, so the
// expected value of an inside position is easy to state.
int32_t ramp(int32_t x, int32_t y) { return 10 * x + y; }

// Outside cases carry 0 in value merely as a filler; the test doesn't compare it.
struct BorderCase {
    Method method;
    double fx;
    double fy;
    bool inside;
    int32_t value;  // when inside
};

// googletest finds this overload by argument-dependent lookup and uses it to show a failing
// parameter as text instead of raw bytes.
void PrintTo(const BorderCase& c, std::ostream* out) {
    static const char* const names[] = {"nearest", "bilinear", "quadratic", "cubic"};
    *out << names[c.method] << " at " << c.fx << ", " << c.fy;
}

class KernelBorders : public testing::TestWithParam<BorderCase> {};

TEST_P(KernelBorders, InsideTestAndValueMatchTheKernelsFootprint) {
    const Plane plane = planeOf(6, 5, ramp);  // W = 6, H = 5
    const BorderCase& c = GetParam();
    // A number that no table entry expects, so a kernel that reports inside without writing a
    // value fails the comparison.
    int32_t value = -12345;
    ASSERT_EQ(sample(c.method, plane.view(), c.fx, c.fy, value), c.inside)
        << "fx " << c.fx << " fy " << c.fy;
    if (c.inside) {
        EXPECT_EQ(value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllKernels, KernelBorders,
    testing::Values(
        // Nearest: index trunc(f + 0.5), inside for -1.5 < f < N - 0.5.
        BorderCase{kNearest, -1.2, 0, true, 0}, BorderCase{kNearest, -1.5, 0, false, 0},
        BorderCase{kNearest, 5.5, 0, false, 0}, BorderCase{kNearest, 5.49, 0, true, 50},
        BorderCase{kNearest, 2.5, 3.49, true, 33}, BorderCase{kNearest, 0, 4.5, false, 0},
        BorderCase{kNearest, 0, -1.49, true, 0},
        // Bilinear: index trunc(f), inside for -1 < f < N - 1; extrapolates
        // below 0 and rounds by adding 0.5.
        BorderCase{kBilinear, 5.0, 0, false, 0}, BorderCase{kBilinear, 4.75, 0, true, 48},
        BorderCase{kBilinear, 0, 4.0, false, 0}, BorderCase{kBilinear, 0, 3.75, true, 4},
        BorderCase{kBilinear, -1.0, 0, false, 0}, BorderCase{kBilinear, 0, -1.0, false, 0},
        BorderCase{kBilinear, -0.5, 0, true, -4}, BorderCase{kBilinear, -0.75, -0.5, true, -7},
        // Quadratic: index trunc(f + 0.5), inside for 0.5 <= f < N - 1.5.
        BorderCase{kQuadratic, 0.49, 1, false, 0}, BorderCase{kQuadratic, 0.5, 1, true, 6},
        BorderCase{kQuadratic, 4.5, 1, false, 0}, BorderCase{kQuadratic, 4.25, 1, true, 43},
        BorderCase{kQuadratic, 1, 0.49, false, 0}, BorderCase{kQuadratic, 1, 3.5, false, 0},
        BorderCase{kQuadratic, 1, 3.25, true, 13},
        // Cubic: index floor(f), inside for 1 <= f < N - 2.
        BorderCase{kCubic, 0.999, 1, false, 0}, BorderCase{kCubic, 1.0, 1, true, 11},
        BorderCase{kCubic, 4.0, 1, false, 0}, BorderCase{kCubic, 3.75, 1, true, 38},
        BorderCase{kCubic, 1, 0.999, false, 0}, BorderCase{kCubic, 1, 3.0, false, 0},
        BorderCase{kCubic, 1, 2.5, true, 12}));

TEST(KernelOutside, NonFiniteAndOutOfRangePositionsAreOutsideForEveryKernel) {
    const Plane plane = planeOf(6, 5, ramp);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with every bound, so an inside test must treat a failed comparison as
    // outside. 3e9 and -3e9 don't fit in int32_t, and 2147483647.0 does fit but leaves no room for
    // a neighbor index above it.
    const double positions[][2] = {{nan, 1}, {1, nan}, {inf, 1}, {-inf, 1},
                                   {3e9, 1}, {1, -3e9}, {2147483647.0, 1}};
    for (Method method : {kNearest, kBilinear, kQuadratic, kCubic}) {
        for (const auto& position : positions) {
            int32_t value = 0;
            EXPECT_FALSE(sample(method, plane.view(), position[0], position[1], value))
                << "method " << method << " at " << position[0] << ", " << position[1];
        }
    }
}

TEST(KernelOutside, PicturesSmallerThanTheFootprintAreOutsideEverywhere) {
    struct Case {
        Method method;
        int32_t width;
        int32_t height;
    };
    // In each case one axis is a single sample too short. Quadratic on 2 columns would need 0.5 <=
    // f < 0.5, cubic on 3 would need 1 <= f < 1, and bilinear on 1 column has index 0 but no
    // column 1 beside it.
    const Case cases[] = {{kBilinear, 1, 5}, {kBilinear, 5, 1}, {kQuadratic, 2, 5},
                          {kQuadratic, 5, 2}, {kCubic, 3, 6},   {kCubic, 6, 3}};
    for (const Case& c : cases) {
        const Plane plane = planeOf(c.width, c.height, ramp);
        // Steps of 0.125 are exact in binary, so the sweep lands precisely on borders such as 0.5
        // and 1.0.
        for (double f = -2.0; f <= 7.0; f += 0.125) {
            int32_t value = 0;
            EXPECT_FALSE(sample(c.method, plane.view(), f, f, value));
            // Holding the other coordinate at 1.0 keeps the long axis inside, so in one of these
            // two calls only the short axis can cause the rejection.
            EXPECT_FALSE(sample(c.method, plane.view(), f, 1.0, value));
            EXPECT_FALSE(sample(c.method, plane.view(), 1.0, f, value));
        }
    }
    // Nearest needs just one sample: 0.3 and -0.4 become trunc(0.8) = 0 and trunc(0.1) = 0, the
    // only pixel.
    const Plane single = planeOf(1, 1, [](int32_t, int32_t) { return 77; });
    int32_t value = 0;
    ASSERT_TRUE(sample(kNearest, single.view(), 0.3, -0.4, value));
    EXPECT_EQ(value, 77);
}

struct ValueCase {
    const char* what;
    Method method;
    std::vector<int32_t> row;  // repeated over 4 rows
    double fx;
    double fy;
    int32_t value;
};

TEST(KernelValues, RoundingClampingAndExtrapolationFollowEachKernel) {
    // Quadratic fits a parabola through the three samples around the index. For {0, 0, 100} at
    // 1.25 the index is 1 and the offset 0.25, giving 0.25 * 50 + 0.0625 * 50 = 15.625, truncated
    // to 15. Bilinear on {255, 0} at -0.5 gives 255 + 127.5 + 0.5 = 383, unclamped.
    const ValueCase cases[] = {
        {"bilinear extrapolates left of column 0", kBilinear, {100, 200}, -0.5, 0, 50},
        {"bilinear does not clamp", kBilinear, {255, 0}, -0.5, 0, 383},
        {"bilinear at fraction 0 is the sample", kBilinear, {3, 200, 9}, 1.0, 1.0, 200},
        {"bilinear rounds 99.6 up", kBilinear, {99, 100}, 0.6, 0, 100},
        {"quadratic truncates 99.6", kQuadratic, {99, 100, 101}, 0.6, 1, 99},
        {"cubic truncates 99.6", kCubic, {98, 99, 100, 101}, 1.6, 1, 99},
        {"quadratic parabola 0 100 200", kQuadratic, {0, 100, 200}, 1.25, 1, 125},
        {"quadratic parabola 0 0 100", kQuadratic, {0, 0, 100}, 1.25, 1, 15},
        {"cubic reproduces a line", kCubic, {0, 100, 200, 300}, 1.5, 1, 150},
        {"quadratic -0.7 becomes 0", kQuadratic, {7, 0, -7}, 1.1, 1, 0},
        {"quadratic below -1 clamps to 0", kQuadratic, {70, 0, -70}, 1.1, 1, 0},
        {"quadratic just below 256 gives 255", kQuadratic, {250, 255, 260}, 1.18, 1, 255},
        {"quadratic just above 256 gives 255", kQuadratic, {250, 255, 260}, 1.22, 1, 255},
        {"cubic above 255 clamps", kCubic, {0, 300, 300, 0}, 1.5, 1, 255},
        {"cubic below 0 clamps", kCubic, {0, -50, -50, 0}, 1.5, 1, 0},
        // The conversion of a result beyond 32 bits gives INT32_MIN, which
        // the clamp then takes to 0.
        {"quadratic result beyond 32 bits", kQuadratic, {0, 2000000000, 2100000000}, 1.4, 1, 0},
        {"bilinear result beyond 32 bits", kBilinear, {INT32_MIN, INT32_MAX}, -0.5, 0, INT32_MIN},
    };
    for (const ValueCase& c : cases) {
        // Identical rows make the vertical pass neutral, so only fx shapes the result. Four rows
        // are the fewest that let cubic accept fy = 1, as it needs 1 <= fy < height - 2.
        const Plane plane = repeatedRows(c.row, 4);
        int32_t value = -12345;
        ASSERT_TRUE(sample(c.method, plane.view(), c.fx, c.fy, value)) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
    }
}

TEST(KernelValues, ConstantNeighborhoodGivesTheConstant) {
    for (int32_t constant : {0, 1, 137, 255}) {
        Plane filled = planeOf(8, 8, [](int32_t, int32_t) { return 0; });
        // The constant is filled in afterwards because planeOf can't take a lambda that captures
        // it.
        std::fill(filled.values.begin(), filled.values.end(), constant);
        for (Method method : {kNearest, kBilinear, kQuadratic, kCubic}) {
            int32_t value = -1;
            // The position is inside for all four kernels on 8 x 8. Weights summing to slightly
            // under 1 would show up in the truncating kernels, as 136 instead of 137.
            ASSERT_TRUE(sample(method, filled.view(), 3.3, 4.7, value));
            EXPECT_EQ(value, constant) << "method " << method;
        }
    }
}

TEST(KernelValues, EveryChannelReadsItsOwnPlane) {
    // The three formulas give clearly different values, so swapped channels are noticed: nearest
    // at (2.3, 2.6) reads pixel (2, 3), which is 5, 106 and 196.
    const Plane red = planeOf(6, 6, [](int32_t x, int32_t y) { return x + y; });
    const Plane green = planeOf(6, 6, [](int32_t x, int32_t y) { return 100 + x * y; });
    const Plane blue = planeOf(6, 6, [](int32_t x, int32_t) { return 200 - x * x; });
    const SourceView view{{red.values.data(), green.values.data(), blue.values.data()}, 6, 6};
    const double fx = 2.3, fy = 2.6;
    int32_t three[3];
    for (Method method : {kNearest, kBilinear, kQuadratic, kCubic}) {
        switch (method) {
            case kNearest: ASSERT_TRUE(pixwell::sampleNearest<3>(view, fx, fy, three)); break;
            case kBilinear: ASSERT_TRUE(pixwell::sampleBilinear<3>(view, fx, fy, three)); break;
            case kQuadratic: ASSERT_TRUE(pixwell::sampleQuadratic<3>(view, fx, fy, three)); break;
            case kCubic: ASSERT_TRUE(pixwell::sampleCubic<3>(view, fx, fy, three)); break;
        }
        int32_t one = 0;
        // The one-channel result on each plane alone serves as the expected value, so this test
        // checks channel routing and leaves the arithmetic to the others.
        ASSERT_TRUE(sample(method, red.view(), fx, fy, one));
        EXPECT_EQ(three[0], one);
        ASSERT_TRUE(sample(method, green.view(), fx, fy, one));
        EXPECT_EQ(three[1], one);
        ASSERT_TRUE(sample(method, blue.view(), fx, fy, one));
        EXPECT_EQ(three[2], one);
    }
}

// Any 32-bit sample values, any position: the kernels agree with the plain
// reading bit for bit (and the sanitizer build proves them free of UB).
TEST(KernelValues, RandomPositionsAndFullRangeSamplesMatchThePlainReading) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced with
    // the same library.
    std::mt19937 random(20261222);
    for (int round = 0; round < 200; ++round) {
        // Sizes run from 1 to 9, which includes pictures too small for the wider footprints.
        const int32_t width = 1 + static_cast<int32_t>(random() % 9);
        const int32_t height = 1 + static_cast<int32_t>(random() % 9);
        Plane plane{width, height, {}};
        // Even rounds use arbitrary 32-bit values, negative ones included; odd rounds use 0..255,
        // the only values that can also be stored as bytes.
        const bool fullRange = round % 2 == 0;
        for (int32_t n = 0; n < width * height; ++n) {
            plane.values.push_back(fullRange ? static_cast<int32_t>(random())
                                             : static_cast<int32_t>(random() % 256));
        }
        // Byte samples are read from the narrow form too.
        const std::vector<uint8_t> bytes = fullRange ? std::vector<uint8_t>() : bytesOf(plane.values);
        std::vector<SourceView> views = {plane.view()};
        if (!fullRange) {
            views.push_back(narrowView(bytes, width, height));
        }
        // The range passes both ends of even the widest picture, where nearest stops at 8.5, so
        // outside positions are drawn for every size.
        std::uniform_real_distribution<double> position(-2.5, 11.5);
        for (int n = 0; n < 200; ++n) {
            const double fx = position(random), fy = position(random);
            for (Method method : {kNearest, kBilinear, kQuadratic, kCubic}) {
                for (const SourceView& view : views) {
                    int32_t value = 0, expected = 0;
                    const bool inside = sample(method, view, fx, fy, value);
                    ASSERT_EQ(inside, reference::sample(method, plane.values, width, height, fx,
                                                        fy, expected));
                    // The verdict is compared for every position, the value only for inside ones.
                    if (inside) {
                        ASSERT_EQ(value, expected) << "method " << method << " at " << fx << ", "
                                                   << fy << (view.narrow() ? " bytes" : "");
                    }
                }
            }
        }
    }
}

// Inside the source (fractions in [0, 1)) bilinear weighs its four samples
// with weights that add up to 1, so from bytes its result stays in 0..255
// (a narrow output needs no check there): the extremes 0 and 255 in every
// arrangement, at fractions up to the last double below 1.
TEST(KernelValues, InteriorBilinearFromBytesStaysInTheByteRange) {
    // The largest double below 1, where a rounding error in the weights is most likely to push a
    // result past 255.
    const double almostOne = std::nextafter(1.0, 0.0);
    const double fractions[] = {0.0, 1e-12, 0.25, 0.5, 0.5000000001, 0.75, 0.9999999,
                                1.0 - 1e-12, almostOne};
    // Each of the 16 masks is one arrangement; 5 sets bits 0 and 2, so a and d, the left column,
    // are 255.
    for (int corners = 0; corners < 16; ++corners) {
        // Corner n of the 2 x 2 block (a, b above d, e) is 255 where bit n is set.
        const std::vector<int32_t> values = {(corners & 1) ? 255 : 0, (corners & 2) ? 255 : 0,
                                             (corners & 4) ? 255 : 0, (corners & 8) ? 255 : 0};
        const std::vector<uint8_t> bytes = bytesOf(values);
        // A 2 x 2 picture has a single bilinear cell, so fractions in [0, 1) cover it without
        // extrapolating.
        const SourceView view = narrowView(bytes, 2, 2);
        for (const double dx : fractions) {
            for (const double dy : fractions) {
                int32_t value = -1;
                ASSERT_TRUE(sample(kBilinear, view, dx, dy, value));
                EXPECT_GE(value, 0) << "corners " << corners << " at " << dx << ", " << dy;
                // The kernel adds 0.5 before truncating, so an all-255 block gives 255.5 and then
                // 255; only a sum half a unit too high would reach 256.
                EXPECT_LE(value, 255) << "corners " << corners << " at " << dx << ", " << dy;
                int32_t expected = 0;
                ASSERT_TRUE(reference::sample(kBilinear, values, 2, 2, dx, dy, expected));
                EXPECT_EQ(value, expected);
            }
        }
    }
}

}  // namespace

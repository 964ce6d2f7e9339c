/*
 * Checks the library's own cosine and sine in three ways. A table of hard arguments demands the
 * exact correctly rounded double, a second test covers zeros, infinities and NaN, and a sweep over
 * float angles compares with the C library where that is glibc. The first two compare bit patterns
 * where a sign or last bit matters, while the sweep tolerates a neighbouring double.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <gtest/gtest.h>

#include "common/trig.h"

namespace {

struct TrigCase {
    double x;
    double cosine;  // cos(x) and sin(x) rounded to nearest, from an
    double sine;    // evaluation with thousands of bits
    const char* what;
};

// Hexadecimal literals state each double exactly, so no decimal conversion can shift an argument
// or an expected result. The sign shows which side of pi/2 an argument falls: the float lies just
// above it and has a negative cosine, the double just below and has a positive one.
const TrigCase kCases[] = {
    {0x1.921fb60000000p+0, -0x1.777a5cf72ceccp-25, 0x1.ffffffffffff7p-1, "float pi/2"},
    {0x1.921fb60000000p+1, -0x1.fffffffffffdep-1, -0x1.777a5cf72cec6p-24, "float pi"},
    {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54, 0x1.0000000000000p+0, "double pi/2"},
    {0x1.921fb54442d18p+1, -0x1.0000000000000p+0, 0x1.1a62633145c07p-53, "double pi"},
    {0x1.921fb54442d18p-1, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bccp-1, "pi/4 rounded down"},
    {0x1.921fb54442d19p-1, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1, "just past pi/4"},
    {0x1.3333340000000p-2, 0x1.e921dd24adb91p-1, 0x1.2e9cda1f52c88p-2, "0.3f"},
    {-0x1.6666660000000p-1, 0x1.8799656bf1a0dp-1, -0x1.49d6e6460fba7p-1, "-0.7f"},
    {0x1.3333340000000p+0, 0x1.730de64830d95p-2, 0x1.dd343ab61152ap-1, "1.2f"},
    {0x1.8000000000000p+1, -0x1.fae04be85e5d2p-1, 0x1.210386db6d55bp-3, "3"},
    {0x1.2e88780000000p-2, 0x1.e9d118caf7a9cp-1, 0x1.2a26ad976294fp-2, "hard to round sine"},
    {0x1.a297000000000p+1, -0x1.fbc4faf02374bp-1, -0x1.06bacedb2d1d7p-3, "hard to round sine"},
    {0x1.12e0be826d695p-30, 0x1.0000000000000p+0, 0x1.12e0be826d695p-30, "1e-9"},
    {0x0.0000000000001p-1022, 0x1.0000000000000p+0, 0x0.0000000000001p-1022, "subnormal"},
    {0x1.0f0cf064dd592p+73, 0x1.0be2cef01c8f4p-1, -0x1.b453ab76bf397p-1, "1e22"},
    {0x1.fffffe0000000p+127, 0x1.b4bf2c79bdfcep-1, -0x1.0b33665089575p-1, "largest float"},
    {-0x1.e848000000000p+19, 0x1.df9df9906d32cp-1, 0x1.6664b2568d867p-2, "-1e6"},
    {0x1.6ac5b262ca1ffp+849, -0x1.14ae72e6ba22fp-61, 0x1.0000000000000p+0,
     "closest double to a multiple of pi/2"},
    {0x1.fffffffffffffp+1023, -0x1.fffe62ecfab75p-1, 0x1.452fc98b34e97p-8, "largest double"},
    {0x1.c000000000000p+2, 0x1.81ff79ed92017p-1, 0x1.50608c26d0a08p-1, "7"},
    {-0x1.0000000000000p+1, -0x1.aa22657537205p-2, -0x1.d18f6ead1b446p-1, "-2"},
};

// Makes comparisons stricter than ==, which treats 0.0 and -0.0 as equal.
uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(Trig, RoundsToNearestAcrossTheWholeRange) {
    for (const TrigCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bitsOf(pixwell::cosine(c.x)), bitsOf(c.cosine)) << std::hexfloat << c.x;
        EXPECT_EQ(bitsOf(pixwell::sine(c.x)), bitsOf(c.sine)) << std::hexfloat << c.x;
        // Cosine is even and sine is odd, so the negated argument reuses the same row; flipping
        // the sign of a double is exact.
        EXPECT_EQ(bitsOf(pixwell::cosine(-c.x)), bitsOf(c.cosine));
        EXPECT_EQ(bitsOf(pixwell::sine(-c.x)), bitsOf(-c.sine));
    }
}

TEST(Trig, ZerosAndNonFiniteArguments) {
    EXPECT_EQ(pixwell::cosine(0.0), 1.0);
    EXPECT_EQ(pixwell::cosine(-0.0), 1.0);
    EXPECT_EQ(bitsOf(pixwell::sine(0.0)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(pixwell::sine(-0.0)), bitsOf(-0.0));
    for (double x : {std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        // A NaN compares unequal even to itself, so EXPECT_EQ could not check this.
        EXPECT_TRUE(std::isnan(pixwell::cosine(x)));
        EXPECT_TRUE(std::isnan(pixwell::sine(x)));
    }
}

// Every float angle of a sweep, against a C library that is accurate to
// about half a unit: the two may differ only where the exact value lies
// close to half-way between two doubles, so by one unit at most.
TEST(Trig, StaysWithinOneUnitOfAnAccurateLibrary) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the C library's cos and sin are not accurate enough to compare with";
#else
    int differing = 0;
    // Stepping through bit patterns spreads the samples over every exponent, subnormals included.
    // About 1.33 million angles, two functions each, give some 2.66 million comparisons.
    for (uint32_t bits = 0; bits < 0x4f000000u; bits += 997) {  // up to 2^31
        float angle;
        std::memcpy(&angle, &bits, sizeof angle);
        const double x = angle;
        for (double (*ours)(double) : {pixwell::cosine, pixwell::sine}) {
            const double value = ours(x);
            const double standard = ours == pixwell::cosine ? std::cos(x) : std::sin(x);
            if (value != standard) {
                ++differing;
                // One step from the reference towards our value must land on it, which holds only
                // for adjacent doubles.
                ASSERT_TRUE(std::nextafter(standard, value) == value)
                    << std::hexfloat << x << ": " << value << " against " << standard;
            }
        }
    }
    // glibc rounds about one value in three thousand the other way.
    EXPECT_LT(differing, 2000) << differing;
#endif
}

}  // namespace

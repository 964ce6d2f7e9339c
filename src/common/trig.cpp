// Argument reduction by the exact product with 2/pi, then the Taylor series
// of sin and cos on |r| <= pi/4, all in double-double arithmetic (about 106
// bits), rounded to a double only at the end. Every step is a plain IEEE
// double operation (the library is built without contraction into fused
// multiply-adds), so the result is the same on every target.
#include "common/trig.h"

#include <cstdint>
#include <cstring>

namespace pixwell {
namespace {

// A value hi + lo with |lo| at most half a unit in the last place of hi.
struct Double2 {
    double hi;
    double lo;
};

Double2 twoSum(double a, double b) {
    const double sum = a + b;
    const double bPart = sum - a;
    const double error = (a - (sum - bPart)) + (b - bPart);
    return {sum, error};
}

Double2 fastTwoSum(double a, double b) {  // |a| >= |b|
    const double sum = a + b;
    return {sum, b - (sum - a)};
}

// Dekker's split and product: exact without a fused multiply-add.
void split(double a, double& high, double& low) {
    const double scaled = 134217729.0 * a;  // 2^27 + 1
    high = scaled - (scaled - a);
    low = a - high;
}

Double2 twoProduct(double a, double b) {
    const double product = a * b;
    double aHigh, aLow, bHigh, bLow;
    split(a, aHigh, aLow);
    split(b, bHigh, bLow);
    const double error = ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
    return {product, error};
}

Double2 add(Double2 a, Double2 b) {
    const Double2 high = twoSum(a.hi, b.hi);
    const Double2 low = twoSum(a.lo, b.lo);
    Double2 sum = fastTwoSum(high.hi, high.lo + low.hi);
    return fastTwoSum(sum.hi, sum.lo + low.lo);
}

Double2 multiply(Double2 a, Double2 b) {
    const Double2 product = twoProduct(a.hi, b.hi);
    return fastTwoSum(product.hi, product.lo + (a.hi * b.lo + a.lo * b.hi));
}

// pi/2 and the Taylor coefficients (-1)^k / (2k+1)! and (-1)^k / (2k)!,
// each as the double-double nearest to it.
constexpr Double2 kHalfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

constexpr Double2 kSineTerms[] = {
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149},
    {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
    {-0x1.434d2e783f5bcp-113, -0x1.0b87b91be9affp-167},
};

constexpr Double2 kCosineTerms[] = {
    {-0x1.0000000000000p-1, 0.0},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143},
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
    {-0x1.3932c5047d60ep-108, -0x1.832b7b530a627p-162},
};

// 2/pi in fixed point, most significant word first: 1344 bits, enough for
// the largest double exponent and 192 fraction bits beyond it.
constexpr uint32_t kTwoOverPi[] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab,
    0xdebbc561, 0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e,
    0xe88235f5, 0x2ebb4484, 0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b,
    0xbdf9283b, 0x1ff897ff, 0xde05980f, 0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7,
    0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b, 0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1,
    0x1f8d5d08, 0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d, 0xa9e39161, 0x5ee61b08,
};
constexpr int kTableWords = sizeof kTwoOverPi / sizeof kTwoOverPi[0];
constexpr int kFractionBits = 192;

// |x| = n * pi/2 + r with |r| <= pi/4 (about); returns n mod 4 and r.
struct Reduced {
    int quadrant;
    Double2 remainder;
};

// The product mantissa * table as little-endian 32-bit words.
struct Product {
    uint32_t words[kTableWords + 2];

    int bit(int64_t position) const {
        if (position < 0 || position >= 32 * static_cast<int64_t>(kTableWords + 2)) {
            return 0;
        }
        return (words[position / 32] >> (position % 32)) & 1;
    }
};

Reduced reduceLarge(double magnitude) {
    uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biasedExponent = static_cast<int>(bits >> 52);  // positive, finite
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int exponent;  // magnitude = mantissa * 2^exponent
    if (biasedExponent == 0) {
        exponent = -1074;
    } else {
        mantissa |= uint64_t{1} << 52;
        exponent = biasedExponent - 1075;
    }

    // mantissa * floor(2/pi * 2^(32 * kTableWords)): the table's truncation
    // costs less than 2^(53 + exponent - 32 * kTableWords), far below the
    // fraction bits used.
    Product product{};
    const uint32_t mantissaWords[2] = {static_cast<uint32_t>(mantissa),
                                       static_cast<uint32_t>(mantissa >> 32)};
    for (int i = 0; i < kTableWords; ++i) {
        const uint64_t tableWord = kTwoOverPi[kTableWords - 1 - i];
        uint64_t carry = 0;
        for (int j = 0; j < 2; ++j) {
            const uint64_t sum = tableWord * mantissaWords[j] + product.words[i + j] + carry;
            product.words[i + j] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
        for (int k = i + 2; carry != 0 && k < kTableWords + 2; ++k) {
            const uint64_t sum = uint64_t{product.words[k]} + carry;
            product.words[k] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
    }

    // Bit `point` of the product has the weight 2^0 of magnitude * 2/pi.
    const int64_t point = 32 * static_cast<int64_t>(kTableWords) - exponent;
    int quadrant = product.bit(point) | (product.bit(point + 1) << 1);
    uint32_t fraction[kFractionBits / 32] = {};  // most significant word first
    for (int i = 0; i < kFractionBits; ++i) {
        if (product.bit(point - 1 - i)) {
            fraction[i / 32] |= 0x80000000u >> (i % 32);
        }
    }
    // Past one half, the nearer multiple is the next one: r = f - 1.
    const bool negative = (fraction[0] & 0x80000000u) != 0;
    if (negative) {
        quadrant = (quadrant + 1) & 3;
        uint64_t borrow = 1;
        for (int i = kFractionBits / 32 - 1; i >= 0; --i) {
            const uint64_t negated = uint64_t{static_cast<uint32_t>(~fraction[i])} + borrow;
            fraction[i] = static_cast<uint32_t>(negated);
            borrow = negated >> 32;
        }
    }
    // The fraction as a double-double, least significant word first: each
    // word is exact as a double.
    Double2 value = {0.0, 0.0};
    double weight = 0x1p-192;
    for (int i = kFractionBits / 32 - 1; i >= 0; --i) {
        value = add(value, Double2{static_cast<double>(fraction[i]) * weight, 0.0});
        weight *= 0x1p32;
    }
    Double2 remainder = multiply(value, kHalfPi);
    if (negative) {
        remainder = {-remainder.hi, -remainder.lo};
    }
    return {quadrant, remainder};
}

Reduced reduce(double magnitude) {
    if (magnitude <= 0x1.921fb54442d18p-1) {  // pi/4 rounded down
        return {0, {magnitude, 0.0}};
    }
    return reduceLarge(magnitude);
}

// Horner's scheme in r^2 over the given coefficients.
Double2 series(const Double2* terms, int count, Double2 square) {
    Double2 sum = terms[count - 1];
    for (int k = count - 2; k >= 0; --k) {
        sum = add(terms[k], multiply(sum, square));
    }
    return sum;
}

// sin r = r + r * r^2 * S(r^2); cos r = 1 + r^2 * C(r^2).
Double2 sineOfRemainder(Double2 r) {
    const Double2 square = multiply(r, r);
    const Double2 tail = multiply(r, multiply(square, series(kSineTerms, 15, square)));
    return add(r, tail);
}

Double2 cosineOfRemainder(Double2 r) {
    const Double2 square = multiply(r, r);
    return add(Double2{1.0, 0.0}, multiply(square, series(kCosineTerms, 15, square)));
}

double rounded(Double2 value) {
    return value.hi + value.lo;
}

}  // namespace

double cosine(double x) {
    if (x != x || x - x != 0.0) {
        return x - x;  // NaN for NaN and infinities
    }
    const Reduced reduced = reduce(x < 0 ? -x : x);
    switch (reduced.quadrant) {
        case 0: return rounded(cosineOfRemainder(reduced.remainder));
        case 1: return -rounded(sineOfRemainder(reduced.remainder));
        case 2: return -rounded(cosineOfRemainder(reduced.remainder));
        default: return rounded(sineOfRemainder(reduced.remainder));
    }
}

double sine(double x) {
    if (x != x || x - x != 0.0) {
        return x - x;
    }
    if (x == 0.0) {
        return x;  // keeps the sign of zero
    }
    const Reduced reduced = reduce(x < 0 ? -x : x);
    double value;
    switch (reduced.quadrant) {
        case 0: value = rounded(sineOfRemainder(reduced.remainder)); break;
        case 1: value = rounded(cosineOfRemainder(reduced.remainder)); break;
        case 2: value = -rounded(sineOfRemainder(reduced.remainder)); break;
        default: value = -rounded(cosineOfRemainder(reduced.remainder)); break;
    }
    return x < 0 ? -value : value;
}

}  // namespace pixwell

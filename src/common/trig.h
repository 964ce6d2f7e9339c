// Double-precision cosine and sine that give the same bits on every target.
//
// The C libraries disagree in the last bits: the MinGW-w64 runtime computes
// cos and sin with the x87 instructions (fcos, fsin, fsincos), whose results
// near the zeros of the functions are off by hundreds of units in the last
// place, while glibc is accurate to the last bit almost everywhere. Turning
// a picture by an angle then gives different pixels on Windows than on
// Linux. These two compute with plain double arithmetic only and round the
// exact value to nearest, so they equal a correctly rounded cos and sin.
#pragma once

namespace pixwell {

// cos(x) and sin(x), rounded to nearest, for every finite x (the argument is
// reduced exactly, however large). NaN and infinities give NaN.
double cosine(double x);
double sine(double x);

}  // namespace pixwell

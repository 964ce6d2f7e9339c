// Neighboring filter positions side by side, sixteen to a vector.
#include "common/avx512.h"

#include "filters/kernels.h"
#include "filters/sharpness_taps.h"
#include "filters/sharpness_vector.h"

namespace pixwell {
namespace {

struct Avx512Lanes {
    using Vector = __m512;
    static constexpr int kLanes = 16;
    // Two vectors per filter already give four independent chains; more
    // would spill on 32-bit x86, which has eight vector registers.
    static constexpr int kVectors = 2;

    static Vector broadcast(float tap) { return _mm512_set1_ps(tap); }
    static Vector multiply(Vector a, Vector b) { return _mm512_mul_ps(a, b); }
    static Vector add(Vector a, Vector b) { return _mm512_add_ps(a, b); }

    static Vector pairSums(const int32_t* window, int i) {
        const __m512i left = _mm512_loadu_si512(window + i);
        const __m512i right = _mm512_loadu_si512(window + 30 - i);
        return _mm512_cvtepi32_ps(_mm512_add_epi32(left, right));
    }

    static Vector centerSamples(const int32_t* window) {
        return _mm512_cvtepi32_ps(_mm512_loadu_si512(window + kSharpnessCenter));
    }

    static void storeSquares(Vector out, double* squares) {
        const __m512 square = _mm512_mul_ps(out, out);
        _mm512_storeu_pd(squares, _mm512_cvtps_pd(_mm512_castps512_ps256(square)));
        _mm512_storeu_pd(squares + 8, _mm512_cvtps_pd(_mm512_extractf32x8_ps(square, 1)));
    }
};

}  // namespace

void accumulateRowEnergiesAvx512(const int32_t* row, int32_t length, double* bandEnergy,
                                 double* lowEnergy) {
    accumulateRowEnergiesVector<Avx512Lanes>(row, length, bandEnergy, lowEnergy);
}

}  // namespace pixwell

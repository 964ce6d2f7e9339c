// Neighboring filter positions side by side, four to a vector.
#include <emmintrin.h>

#include "filters/kernels.h"
#include "filters/sharpness_taps.h"
#include "filters/sharpness_vector.h"

namespace pixwell {
namespace {

struct Sse2Lanes {
    using Vector = __m128;
    static constexpr int kLanes = 4;
    // Gives blocks of 2 * 4 = 8 positions, with two accumulation chains per filter; up to 7
    // remaining positions go to the scalar tail.
    static constexpr int kVectors = 2;

    static Vector broadcast(float tap) { return _mm_set1_ps(tap); }
    static Vector multiply(Vector a, Vector b) { return _mm_mul_ps(a, b); }
    static Vector add(Vector a, Vector b) { return _mm_add_ps(a, b); }

    // Lane n gets window[n + i] + window[n + 30 - i]. With i = 2, lane 1 adds window[3] and
    // window[29], the pair for tap 2 one position on. Unaligned loads are required because the
    // window starts at any sample.
    static Vector pairSums(const int32_t* window, int i) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + i));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 30 - i));
        return _mm_cvtepi32_ps(_mm_add_epi32(left, right));
    }

    static Vector centerSamples(const int32_t* window) {
        return _mm_cvtepi32_ps(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + kSharpnessCenter)));
    }

    // Writes four doubles in position order, which the caller relies on when it adds them one by
    // one; another order could change the rounding of the energies.
    static void storeSquares(Vector out, double* squares) {
        const __m128 square = _mm_mul_ps(out, out);
        _mm_storeu_pd(squares, _mm_cvtps_pd(square));
        // The conversion reads only the two low lanes, so lanes 2 and 3 are moved down first.
        _mm_storeu_pd(squares + 2, _mm_cvtps_pd(_mm_movehl_ps(square, square)));
    }
};

}  // namespace

void accumulateRowEnergiesSse2(const int32_t* row, int32_t length, double* bandEnergy,
                               double* lowEnergy) {
    accumulateRowEnergiesVector<Sse2Lanes>(row, length, bandEnergy, lowEnergy);
}

}  // namespace pixwell

// Neighboring filter positions side by side, eight to a vector.
#include <immintrin.h>

#include "filters/kernels.h"
#include "filters/sharpness_taps.h"
#include "filters/sharpness_vector.h"

namespace pixwell {
namespace {

// Lane n of every vector belongs to the filter position n places after the window's start, so one
// tap serves all eight lanes.
struct Avx2Lanes {
    using Vector = __m256;
    static constexpr int kLanes = 8;
    // Gives blocks of 4 * 8 = 32 positions. A row of 61 samples has 31 positions and goes entirely
    // through the scalar tail.
    static constexpr int kVectors = 4;

    static Vector broadcast(float tap) { return _mm256_set1_ps(tap); }
    static Vector multiply(Vector a, Vector b) { return _mm256_mul_ps(a, b); }
    static Vector add(Vector a, Vector b) { return _mm256_add_ps(a, b); }

    static Vector pairSums(const int32_t* window, int i) {
        const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + i));
        // Not reversed: lane n needs window[n + 30 - i], which also ascends with n. At i = 0 the
        // load ends at window[37], the last sample position 7 needs.
        const __m256i right =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 30 - i));
        // Adding before converting keeps the scalar wrap and its single rounding; converting each
        // sample first could round differently.
        return _mm256_cvtepi32_ps(_mm256_add_epi32(left, right));
    }

    static Vector centerSamples(const int32_t* window) {
        return _mm256_cvtepi32_ps(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + kSharpnessCenter)));
    }

    // Squares in single precision before widening, as the scalar code does. The low half goes
    // first, so squares[n] stays with position n.
    static void storeSquares(Vector out, double* squares) {
        const __m256 square = _mm256_mul_ps(out, out);
        _mm256_storeu_pd(squares, _mm256_cvtps_pd(_mm256_castps256_ps128(square)));
        _mm256_storeu_pd(squares + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(square, 1)));
    }
};

}  // namespace

void accumulateRowEnergiesAvx2(const int32_t* row, int32_t length, double* bandEnergy,
                               double* lowEnergy) {
    accumulateRowEnergiesVector<Avx2Lanes>(row, length, bandEnergy, lowEnergy);
}

}  // namespace pixwell

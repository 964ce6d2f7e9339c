// Neighbouring filter positions side by side, four to a vector. Each lane
// performs the scalar steps in the scalar order (separate multiply and add),
// so every output is bit for bit the scalar one; the energies still take
// the squares one position after the other.
#include <emmintrin.h>

#include "filters/sharpness.h"
#include "filters/sharpness_taps.h"

namespace pixwell {
namespace {

constexpr int kLanes = 4;
// Several vectors per step: each filter output is a chain of fifteen
// dependent additions, and independent chains side by side keep the adders
// busy.
constexpr int kVectors = 2;
constexpr int kBlock = kVectors * kLanes;

inline __m128 pairSums(const int32_t* window, int i) {
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + i));
    const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 30 - i));
    return _mm_cvtepi32_ps(_mm_add_epi32(left, right));
}

inline __m128 centreSamples(const int32_t* window) {
    return _mm_cvtepi32_ps(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + kSharpnessCentre)));
}

// The squares of one vector of outputs, widened to double (exactly).
inline void storeSquares(__m128 out, double* squares) {
    const __m128 square = _mm_mul_ps(out, out);
    _mm_storeu_pd(squares, _mm_cvtps_pd(square));
    _mm_storeu_pd(squares + 2, _mm_cvtps_pd(_mm_movehl_ps(square, square)));
}

}  // namespace

void accumulateRowEnergiesSse2(const int32_t* row, int32_t length, double* bandEnergy,
                               double* lowEnergy) {
    double band = *bandEnergy;
    double low = *lowEnergy;
    const int32_t positions = length - (kSharpnessTapCount - 1);
    int32_t position = 0;
    for (; position + kBlock <= positions; position += kBlock) {
        const int32_t* window = row + position;
        __m128 bandOut[kVectors];
        __m128 lowOut[kVectors];
        const __m128 firstBandTap = _mm_set1_ps(kBandPassTaps[0]);
        const __m128 firstLowTap = _mm_set1_ps(kLowPassTaps[0]);
        for (int v = 0; v < kVectors; ++v) {
            const __m128 pair = pairSums(window + v * kLanes, 0);
            bandOut[v] = _mm_mul_ps(firstBandTap, pair);
            lowOut[v] = _mm_mul_ps(firstLowTap, pair);
        }
        for (int i = 1; i < kSharpnessCentre; ++i) {
            const __m128 bandTap = _mm_set1_ps(kBandPassTaps[i]);
            const __m128 lowTap = _mm_set1_ps(kLowPassTaps[i]);
            for (int v = 0; v < kVectors; ++v) {
                const __m128 pair = pairSums(window + v * kLanes, i);
                bandOut[v] = _mm_add_ps(bandOut[v], _mm_mul_ps(bandTap, pair));
                lowOut[v] = _mm_add_ps(lowOut[v], _mm_mul_ps(lowTap, pair));
            }
        }
        const __m128 bandCentreTap = _mm_set1_ps(kBandPassTaps[kSharpnessCentre]);
        const __m128 lowCentreTap = _mm_set1_ps(kLowPassTaps[kSharpnessCentre]);
        double bandSquares[kBlock];
        double lowSquares[kBlock];
        for (int v = 0; v < kVectors; ++v) {
            const __m128 centre = centreSamples(window + v * kLanes);
            storeSquares(_mm_add_ps(_mm_mul_ps(bandCentreTap, centre), bandOut[v]),
                         bandSquares + v * kLanes);
            storeSquares(_mm_add_ps(_mm_mul_ps(lowCentreTap, centre), lowOut[v]),
                         lowSquares + v * kLanes);
        }
        for (int lane = 0; lane < kBlock; ++lane) {
            band += bandSquares[lane];
            low += lowSquares[lane];
        }
    }
    *bandEnergy = band;
    *lowEnergy = low;
    // The last positions, fewer than a block holds.
    accumulateRowEnergiesScalar(row + position, length - position, bandEnergy, lowEnergy);
}

}  // namespace pixwell

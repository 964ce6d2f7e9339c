// Neighbouring filter positions side by side, eight to a vector. Each lane
// performs the scalar steps in the scalar order (separate multiply and add,
// never fused), so every output is bit for bit the scalar one; the energies
// still take the squares one position after the other.
#include <immintrin.h>

#include "filters/sharpness.h"
#include "filters/sharpness_taps.h"

namespace pixwell {
namespace {

constexpr int kLanes = 8;
// Several vectors per step: each filter output is a chain of fifteen
// dependent additions, and independent chains side by side keep the adders
// busy.
constexpr int kVectors = 4;
constexpr int kBlock = kVectors * kLanes;

inline __m256 pairSums(const int32_t* window, int i) {
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + i));
    const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 30 - i));
    return _mm256_cvtepi32_ps(_mm256_add_epi32(left, right));
}

inline __m256 centreSamples(const int32_t* window) {
    return _mm256_cvtepi32_ps(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + kSharpnessCentre)));
}

// The squares of one vector of outputs, widened to double (exactly).
inline void storeSquares(__m256 out, double* squares) {
    const __m256 square = _mm256_mul_ps(out, out);
    _mm256_storeu_pd(squares, _mm256_cvtps_pd(_mm256_castps256_ps128(square)));
    _mm256_storeu_pd(squares + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(square, 1)));
}

}  // namespace

void accumulateRowEnergiesAvx2(const int32_t* row, int32_t length, double* bandEnergy,
                               double* lowEnergy) {
    double band = *bandEnergy;
    double low = *lowEnergy;
    const int32_t positions = length - (kSharpnessTapCount - 1);
    int32_t position = 0;
    for (; position + kBlock <= positions; position += kBlock) {
        const int32_t* window = row + position;
        __m256 bandOut[kVectors];
        __m256 lowOut[kVectors];
        const __m256 firstBandTap = _mm256_set1_ps(kBandPassTaps[0]);
        const __m256 firstLowTap = _mm256_set1_ps(kLowPassTaps[0]);
        for (int v = 0; v < kVectors; ++v) {
            const __m256 pair = pairSums(window + v * kLanes, 0);
            bandOut[v] = _mm256_mul_ps(firstBandTap, pair);
            lowOut[v] = _mm256_mul_ps(firstLowTap, pair);
        }
        for (int i = 1; i < kSharpnessCentre; ++i) {
            const __m256 bandTap = _mm256_set1_ps(kBandPassTaps[i]);
            const __m256 lowTap = _mm256_set1_ps(kLowPassTaps[i]);
            for (int v = 0; v < kVectors; ++v) {
                const __m256 pair = pairSums(window + v * kLanes, i);
                bandOut[v] = _mm256_add_ps(bandOut[v], _mm256_mul_ps(bandTap, pair));
                lowOut[v] = _mm256_add_ps(lowOut[v], _mm256_mul_ps(lowTap, pair));
            }
        }
        const __m256 bandCentreTap = _mm256_set1_ps(kBandPassTaps[kSharpnessCentre]);
        const __m256 lowCentreTap = _mm256_set1_ps(kLowPassTaps[kSharpnessCentre]);
        double bandSquares[kBlock];
        double lowSquares[kBlock];
        for (int v = 0; v < kVectors; ++v) {
            const __m256 centre = centreSamples(window + v * kLanes);
            storeSquares(_mm256_add_ps(_mm256_mul_ps(bandCentreTap, centre), bandOut[v]),
                         bandSquares + v * kLanes);
            storeSquares(_mm256_add_ps(_mm256_mul_ps(lowCentreTap, centre), lowOut[v]),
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

// The energy accumulation of the sharpness measure on vectors of
// neighboring filter positions, for the vector variants. `Lanes` supplies
// the instruction set: its vector type, lane count, number of vectors per
// step and the few operations below. Each lane performs the scalar steps in
// the scalar order (separate multiply and add, never fused), so every output
// is bit for bit the scalar one; the energies still take the squares one
// position after the other.
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set, and no copy of this code may be shared between them.
#pragma once

#include <cstdint>

#include "filters/sharpness.h"
#include "filters/sharpness_taps.h"

namespace pixwell {
namespace {

// Lanes::Vector             the vector of floats
// Lanes::kLanes             positions per vector
// Lanes::kVectors           vectors per step: each filter output is a chain
//                           of fifteen dependent additions, and independent
//                           chains side by side keep the adders busy
// Lanes::broadcast(tap)     the tap in every lane
// Lanes::multiply, add      lane by lane, single precision
// Lanes::pairSums(w, i)     float(w[i] + w[30 - i]) per lane, the sum wrapping
// Lanes::centerSamples(w)   float(w[15]) per lane
// Lanes::storeSquares(v, s) each lane's square, widened to double (exactly)
template <typename Lanes>
inline void accumulateRowEnergiesVector(const int32_t* row, int32_t length, double* bandEnergy,
                                        double* lowEnergy) {
    using Vector = typename Lanes::Vector;
    constexpr int kLanes = Lanes::kLanes;
    constexpr int kVectors = Lanes::kVectors;
    constexpr int kBlock = kVectors * kLanes;
    double band = *bandEnergy;
    double low = *lowEnergy;
    const int32_t positions = length - (kSharpnessTapCount - 1);
    int32_t position = 0;
    for (; position + kBlock <= positions; position += kBlock) {
        const int32_t* window = row + position;
        Vector bandOut[kVectors];
        Vector lowOut[kVectors];
        const Vector firstBandTap = Lanes::broadcast(kBandPassTaps[0]);
        const Vector firstLowTap = Lanes::broadcast(kLowPassTaps[0]);
        for (int v = 0; v < kVectors; ++v) {
            const Vector pair = Lanes::pairSums(window + v * kLanes, 0);
            bandOut[v] = Lanes::multiply(firstBandTap, pair);
            lowOut[v] = Lanes::multiply(firstLowTap, pair);
        }
        for (int i = 1; i < kSharpnessCenter; ++i) {
            const Vector bandTap = Lanes::broadcast(kBandPassTaps[i]);
            const Vector lowTap = Lanes::broadcast(kLowPassTaps[i]);
            for (int v = 0; v < kVectors; ++v) {
                const Vector pair = Lanes::pairSums(window + v * kLanes, i);
                bandOut[v] = Lanes::add(bandOut[v], Lanes::multiply(bandTap, pair));
                lowOut[v] = Lanes::add(lowOut[v], Lanes::multiply(lowTap, pair));
            }
        }
        const Vector bandCenterTap = Lanes::broadcast(kBandPassTaps[kSharpnessCenter]);
        const Vector lowCenterTap = Lanes::broadcast(kLowPassTaps[kSharpnessCenter]);
        double bandSquares[kBlock];
        double lowSquares[kBlock];
        for (int v = 0; v < kVectors; ++v) {
            const Vector center = Lanes::centerSamples(window + v * kLanes);
            Lanes::storeSquares(Lanes::add(Lanes::multiply(bandCenterTap, center), bandOut[v]),
                                bandSquares + v * kLanes);
            Lanes::storeSquares(Lanes::add(Lanes::multiply(lowCenterTap, center), lowOut[v]),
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

}  // namespace
}  // namespace pixwell

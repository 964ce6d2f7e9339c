// The resampler's row fill and the unturned cubic passes on vectors of
// output pixels, written once for the vector variants. A variant file
// includes this after its own kernels, which run the scalar kernel's steps
// lane by lane in the scalar order, and the few operations listed below;
// the columns after the last whole block go to the scalar code, so every
// row is the scalar row.
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set, and no copy of this code may be shared between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/resample.h"
#include "geometry/resample_unturned.h"

namespace pixwell {
namespace {

// What the including file defines first:
// kLanes                          output pixels per block
// RowSetup, Positions             the per-row constants, a block's positions
// setUpRow(source, plan, row)     those constants for an output row
// positionsAt(setup, column)      the block's source positions
// prefetchBlock<C, M>(source, setup, at)
//                                 hints for the blocks further along the row
//                                 than the block at `at` (M, the method, may
//                                 choose how many rows)
// RowOut<T>                       the row's target planes of type T and
//                                 what tells whether every value fitted
// rowOut<T>(target), fitted(out)  one for a row, and that answer
// nearest, bilinear, quadraticKernel, cubic <S, C>(source, setup, at, out, index)
//                                 one block from samples of type S; false,
//                                 having stored nothing, when no lane is
//                                 inside the source
// storeOutside(out, channel, index, setup)
//                                 kLanes outside values
// Doubles, loadDoubles, storeDoubles, broadcastDoubles, subtractDoubles
// catmullRom, catmullRomRow       the cubic segment and one row of it
// Outside, broadcastOutside        the outside value in every lane
// storeMaskedBytes<T>(out, result, masks, outside)
//                                 the truncated result clamped to 0..255
//                                 where masks[k] is all ones, else outside
template <typename Sample, typename Target, int kChannels, int kMethod>
inline bool fillBlock(const SourceView& source, const RowSetup& setup, const Positions& at,
                      RowOut<Target>& out, ptrdiff_t index) {
    if constexpr (kMethod == PIXWELL_NEAREST) {
        return nearest<Sample, kChannels>(source, setup, at, out, index);
    } else if constexpr (kMethod == PIXWELL_BILINEAR) {
        return bilinear<Sample, kChannels>(source, setup, at, out, index);
    } else if constexpr (kMethod == PIXWELL_QUADRATIC) {
        return quadraticKernel<Sample, kChannels>(source, setup, at, out, index);
    } else {
        return cubic<Sample, kChannels>(source, setup, at, out, index);
    }
}

template <typename Sample, typename Target, int kChannels, int kMethod>
int32_t fillBlocksVector(const SourceView& source, const ResamplePlan& plan, int32_t row,
                         RowOut<Target>& out) {
    const RowSetup setup = setUpRow(source, plan, row);
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(row) * plan.newWidth;
    int32_t column = 0;
    for (; column + kLanes <= plan.newWidth; column += kLanes) {
        const Positions at = positionsAt(setup, column);
        prefetchBlock<kChannels, kMethod>(source, setup, at);
        const ptrdiff_t index = rowStart + column;
        if (!fillBlock<Sample, Target, kChannels, kMethod>(source, setup, at, out, index)) {
            for (int channel = 0; channel < kChannels; ++channel) {
                storeOutside(out, channel, index, setup);
            }
        }
    }
    return column;
}

template <typename Sample, typename Target, int kChannels>
int32_t fillBlocksForMethod(int32_t method, const SourceView& source, const ResamplePlan& plan,
                            int32_t row, RowOut<Target>& out) {
    switch (method) {
        case PIXWELL_NEAREST:
            return fillBlocksVector<Sample, Target, kChannels, PIXWELL_NEAREST>(source, plan, row,
                                                                                out);
        case PIXWELL_BILINEAR:
            return fillBlocksVector<Sample, Target, kChannels, PIXWELL_BILINEAR>(source, plan,
                                                                                 row, out);
        case PIXWELL_QUADRATIC:
            return fillBlocksVector<Sample, Target, kChannels, PIXWELL_QUADRATIC>(source, plan,
                                                                                  row, out);
        case PIXWELL_CUBIC:
            return fillBlocksVector<Sample, Target, kChannels, PIXWELL_CUBIC>(source, plan, row,
                                                                              out);
        default: return 0;
    }
}

template <typename Sample, typename Target>
bool fillRowVector(int32_t method, int32_t channelCount, const SourceView& source,
                   const ResamplePlan& plan, int32_t row, const TargetPlanes& target) {
    RowOut<Target> out = rowOut<Target>(target);
    int32_t done = 0;
    switch (channelCount) {
        case 1: done = fillBlocksForMethod<Sample, Target, 1>(method, source, plan, row, out); break;
        case 2: done = fillBlocksForMethod<Sample, Target, 2>(method, source, plan, row, out); break;
        case 3: done = fillBlocksForMethod<Sample, Target, 3>(method, source, plan, row, out); break;
        default: break;
    }
    // The columns after the last whole block.
    const bool restFitted = resampleRowScalar(method, channelCount, source, plan, row, done, target);
    return fitted(out) && restFitted;
}

bool resampleRowVector(int32_t method, int32_t channelCount, const SourceView& source,
                       const ResamplePlan& plan, int32_t row, const TargetPlanes& target) {
    if (source.narrow()) {
        switch (target.sampleSize) {
            case kNarrowSample:
                return fillRowVector<uint8_t, uint8_t>(method, channelCount, source, plan, row,
                                                       target);
            case kMidSample:
                return fillRowVector<uint8_t, int16_t>(method, channelCount, source, plan, row,
                                                       target);
            default:
                return fillRowVector<uint8_t, int32_t>(method, channelCount, source, plan, row,
                                                       target);
        }
    }
    // A 16-bit source (a turn of a turned picture) is rare: the scalar row.
    if (source.sampleSize == kMidSample) {
        return resampleRowScalar(method, channelCount, source, plan, row, 0, target);
    }
    return target.narrow()
               ? fillRowVector<int32_t, uint8_t>(method, channelCount, source, plan, row, target)
               : fillRowVector<int32_t, int32_t>(method, channelCount, source, plan, row, target);
}

template <typename Sample>
void cubicRowPassOf(const Sample* sourceRow, const int32_t* firstSamples, const double* fractions,
                    int32_t count, double* out) {
    int32_t k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        storeDoubles(out + k, catmullRomRow(sourceRow, firstSamples + k, 0,
                                            loadDoubles(fractions + k)));
    }
    cubicRowPassScalar(sourceRow, static_cast<int32_t>(sizeof(Sample)), firstSamples + k, fractions + k,
                       count - k, out + k);
}

void cubicRowPassVector(const void* sourceRow, int32_t sampleSize, const int32_t* firstSamples,
                        const double* fractions, int32_t count, double* out) {
    if (sampleSize == kNarrowSample) {
        cubicRowPassOf(static_cast<const uint8_t*>(sourceRow), firstSamples, fractions, count,
                       out);
    } else {
        cubicRowPassOf(static_cast<const int32_t*>(sourceRow), firstSamples, fractions, count,
                       out);
    }
}

template <typename Target>
void cubicColumnPassOf(const double* const rows[4], double t, const int32_t* masks,
                       int32_t outside, int32_t count, Target* out) {
    const Doubles at = broadcastDoubles(t);
    const Outside outsideValues = broadcastOutside(outside);
    int32_t k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        const Doubles r0 = loadDoubles(rows[0] + k);
        const Doubles r1 = loadDoubles(rows[1] + k);
        const Doubles r2 = loadDoubles(rows[2] + k);
        const Doubles r3 = loadDoubles(rows[3] + k);
        const Doubles result = catmullRom(r0, r1, r2, r3, subtractDoubles(r1, r2),
                                          subtractDoubles(r2, r0), at);
        storeMaskedBytes(out + k, result, masks + k, outsideValues);
    }
    const double* const rest[4] = {rows[0] + k, rows[1] + k, rows[2] + k, rows[3] + k};
    cubicColumnPassScalar(rest, t, masks + k, outside, count - k, out + k,
                          static_cast<int32_t>(sizeof(Target)));
}

void cubicColumnPassVector(const double* const rows[4], double t, const int32_t* masks,
                           int32_t outside, int32_t count, void* out, int32_t sampleSize) {
    if (sampleSize == kNarrowSample) {
        cubicColumnPassOf(rows, t, masks, outside, count, static_cast<uint8_t*>(out));
    } else {
        cubicColumnPassOf(rows, t, masks, outside, count, static_cast<int32_t*>(out));
    }
}

}  // namespace
}  // namespace pixwell

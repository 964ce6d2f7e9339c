// Cubic resampling without a turn. When sin(angle) is zero (of either sign)
// the positions separate to the bit: every output row computes the same
// source column and fraction for column k (row * -sinStep is the same
// signed zero for every row), and every pixel of a row the same source row
// and fraction (k * sinStep is the same signed zero for every k). The
// Catmull-Rom pass along a source row is therefore the same for all output
// rows that read that source row, and is computed once per source row
// instead of once per output pixel; the pass down the columns then combines
// four such rows. Same steps in the same order as the per-pixel kernel.
#pragma once

#include <cstdint>

#include "geometry/interpolation.h"
#include "geometry/resample.h"

namespace pixwell {

// The working memory: per output column its first source sample (of four)
// and fraction, and a ring of four passed source rows per channel.
struct UnturnedCubic {
    int32_t* firstSamples = nullptr;  // ix - 1, or 0 where the column is outside
    int32_t* columnMasks = nullptr;   // -1 inside, 0 outside
    double* fractions = nullptr;
    double* passedRows = nullptr;     // [channel][slot][column]
    int64_t slotRows[4] = {-1, -1, -1, -1};
    bool anyColumnInside = false;
};

// Whether the separated pass applies: cubic, no turn, and enough output
// rows that the working memory stays below the planes' own size.
bool unturnedCubicApplies(const ResamplePlan& plan);

// Obtains and fills the column tables; false when memory runs out (nothing
// is left held).
bool prepareUnturnedCubic(const SourceView& source, int32_t channelCount,
                          const ResamplePlan& plan, UnturnedCubic& work);
void releaseUnturnedCubic(UnturnedCubic& work);

// Fills every output row as resampleRowScalar would.
void fillUnturnedCubic(UnturnedCubic& work, const SourceView& source, int32_t channelCount,
                       const ResamplePlan& plan, const TargetPlanes& target);

}  // namespace pixwell

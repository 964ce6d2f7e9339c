// The source rows of a turned picture are read along a slanted line that
// the processor's own prefetching does not follow, so the vector fills ask
// for the samples of the pixels a little further along the row ahead of
// time: the rows from one above the position down to kLastRow below it (the
// footprint, and the rows the next output rows read), in every plane. A
// hint only; it changes no value. The position ahead is worked out from the
// current one, not afresh: the hint needs no exact position.
//
// Internal linkage on purpose, as for the fills that include it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "geometry/interpolation.h"

namespace pixwell {
namespace {

constexpr int32_t kPrefetchDistance = 48;

// The source position of the pixel `distance` columns further along the
// output row than the one at (fx, fy), truncated: near enough for a hint.
inline int32_t aheadOf(double f, double step, int32_t distance) {
    return _mm_cvttsd_si32(_mm_set_sd(f + step * distance));
}

// (sx, sy) is the truncated source position of the pixel ahead. This and
// the fills' prefetch steps are always inlined: left as calls, a function
// that only prefetches is taken for one without effects and the call is
// dropped (no prefetch was left, and turned resampling ran up to 2.7
// times slower).
template <int kChannels, int kLastRow = 2, int kFirstRow = -1>
[[gnu::always_inline]] inline void prefetchAround(const SourceView& source, int32_t sx,
                                                  int32_t sy) {
    // Only rows of the picture: positions near its edges get no hint.
    if (sx < 1 || sy < 1 || sx >= source.width - 2 || sy >= source.height - kLastRow) {
        return;
    }
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(source.width) * source.sampleSize;
    const ptrdiff_t offset = static_cast<ptrdiff_t>(sy) * rowBytes +
                             static_cast<ptrdiff_t>(sx) * source.sampleSize;
    for (int channel = 0; channel < kChannels; ++channel) {
        const char* sample = static_cast<const char*>(source.planes[channel]) + offset;
        for (ptrdiff_t r = kFirstRow; r <= kLastRow; ++r) {
            _mm_prefetch(sample + r * rowBytes, _MM_HINT_T0);
        }
    }
}

}  // namespace
}  // namespace pixwell

// The resampler's row fill, eight output pixels at a time. As in the AVX2
// fill, every lane runs the scalar kernel's steps in the scalar order on
// doubles (separate multiply and add, never fused); the truncating
// conversion gives 0x80000000 for NaN and out-of-range values, as the
// scalar helper does. Lanes outside the source read a sample or block that
// an inside lane proves to be there, their values are dropped, and they
// store the plan's outside value. On 32-bit x86 only eight vector registers
// exist; the compiler spills, and the result is the same.
#include "common/avx512.h"

#include <algorithm>

#include "geometry/kernels.h"
#include "geometry/resample.h"
#include "geometry/resample_prefetch.h"
#include "geometry/resample_unturned.h"

namespace pixwell {
namespace {

constexpr int kLanes = 8;

struct RowSetup {
    __m512d cosStep;
    __m512d sinStep;
    __m512d rowX;
    __m512d rowY;
    __m512d originX;
    __m512d originY;
    __m256i width;
    __m256i height;
    __m256i outside;  // the outside value in every lane
    double cosStepValue;
    double sinStepValue;
};

struct Positions {
    __m512d fx;
    __m512d fy;
};

inline Positions positionsAt(const RowSetup& setup, int32_t column) {
    const __m512d k = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(column)),
                                    _mm512_setr_pd(0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0));
    const __m512d fx =
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(k, setup.cosStep), setup.rowX), setup.originX);
    const __m512d fy =
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(k, setup.sinStep), setup.rowY), setup.originY);
    return {fx, fy};
}

// low < value < high, lane by lane.
inline __mmask8 between(__m256i value, int32_t low, __m256i high) {
    return _mm256_cmpgt_epi32_mask(value, _mm256_set1_epi32(low)) &
           _mm256_cmpgt_epi32_mask(high, value);
}

inline __m256i clampToByte(__m256i value) {
    return _mm256_min_epi32(_mm256_max_epi32(value, _mm256_setzero_si256()),
                            _mm256_set1_epi32(255));
}

inline __m256i rowIndex(__m256i y, __m256i x, __m256i width) {
    return _mm256_add_epi32(_mm256_mullo_epi32(y, width), x);
}

// Eight values in the target's form: bytes take each value's low 8 bits.
inline void storeEight(int32_t* at, __m256i values) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), values);
}
inline void storeEight(uint8_t* at, __m256i values) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm256_cvtepi32_epi8(values));
}
// 16-bit values take each value's low 16 bits, as the scalar store does.
inline void storeEight(int16_t* at, __m256i values) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_cvtepi32_epi16(values));
}

// A row's target planes; into bytes, every value stored is also ORed into
// `misfit`, whose bits above the low 8 then show a value outside 0..255.
template <typename Target>
struct RowOut {
    Target* planes[kPlaneCount];
    __m256i misfit;
};

template <typename Target>
inline RowOut<Target> rowOut(const TargetPlanes& target) {
    return {{target.plane<Target>(0), target.plane<Target>(1), target.plane<Target>(2)},
            _mm256_setzero_si256()};
}

template <typename Target>
inline bool fitted(const RowOut<Target>& out) {
    return sizeof(Target) != 1 ||
           _mm256_testz_si256(out.misfit, _mm256_set1_epi32(~0xFF)) != 0;
}

template <typename Target>
inline void storeValues(RowOut<Target>& out, int channel, ptrdiff_t index, __m256i values) {
    if constexpr (sizeof(Target) == 1) {
        out.misfit = _mm256_or_si256(out.misfit, values);
    }
    storeEight(out.planes[channel] + index, values);
}

template <typename Target>
inline void storeLanes(RowOut<Target>& out, int channel, ptrdiff_t index, __m256i values,
                       __mmask8 inside, const RowSetup& setup) {
    storeValues(out, channel, index, _mm256_mask_blend_epi32(inside, setup.outside, values));
}

// Each lane's four bytes from index + offset, as one 32-bit value: one
// gather at byte offsets. Planes have readable slack after their last
// value, so the bytes past a row's or plane's end are there.
inline __m256i gatherBytes(const uint8_t* plane, const int32_t indices[kLanes], ptrdiff_t offset) {
    const __m256i at =
        _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices)),
                         _mm256_set1_epi32(static_cast<int32_t>(offset)));
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(plane), at, 1);
}

// Byte n of each lane's group, as a 32-bit value.
template <int kByte>
inline __m256i byteOf(__m256i groups) {
    return _mm256_and_si256(_mm256_srli_epi32(groups, 8 * kByte), _mm256_set1_epi32(0xFF));
}

// Sixteen samples from `from` on as 32-bit values.
inline __m512i loadSpan(const int32_t* from) { return _mm512_loadu_si512(from); }
inline __m512i loadSpan(const uint8_t* from) {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// The nearest sample's index, rounding half up through trunc(f + 0.5).
inline __m256i roundedIndex(__m512d f) {
    return _mm512_cvttpd_epi32(_mm512_add_pd(f, _mm512_set1_pd(0.5)));
}

// Lanes whose block starts at (x, y) with low < x < width - inset and
// low < y < height - inset.
inline __mmask8 insideBlock(const RowSetup& setup, __m256i x, __m256i y, int32_t low,
                            int32_t inset) {
    const __m256i margin = _mm256_set1_epi32(inset);
    return between(x, low, _mm256_sub_epi32(setup.width, margin)) &
           between(y, low, _mm256_sub_epi32(setup.height, margin));
}

// Each lane's index of (x, y) into `indices`, and `outside` in the lanes
// that are not inside.
inline void storeIndices(int32_t indices[kLanes], const RowSetup& setup, __m256i x, __m256i y,
                         __mmask8 inside, __m256i outside) {
    const __m256i index = rowIndex(y, x, setup.width);
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices),
                       _mm256_mask_blend_epi32(inside, outside, index));
}

// When every lane is inside, and the lanes' samples lie within 16 columns
// and their first rows on two neighboring rows at most (a small turn at a
// scale near 1 or below), the samples of all eight lanes lie in one span of
// 16 samples on each row the kernel reads: a load per row, and a permute
// across two rows' spans picks each lane's sample. They are the samples the
// per-lane loads read.
struct SampleSpans {
    ptrdiff_t start;    // the first sample of the upper row's span
    ptrdiff_t lastRow;  // the last span's offset from start
    __m512i lanes;      // per lane: its column in the span, + 16 on the lower of two rows
};

// x and y: each lane's first sample; maxColumn: the highest column in a
// span the kernel's first sample may take; rowsRead: the rows the kernel
// reads from its first one.
inline bool spansApply(const SourceView& source, __m256i x, __m256i y, int32_t maxColumn,
                       int32_t rowsRead, SampleSpans& spans) {
    const int32_t xMin = std::min(_mm256_cvtsi256_si32(x), _mm256_extract_epi32(x, kLanes - 1));
    const int32_t yMin = std::min(_mm256_cvtsi256_si32(y), _mm256_extract_epi32(y, kLanes - 1));
    const __m256i column = _mm256_sub_epi32(x, _mm256_set1_epi32(xMin));
    const __m256i row = _mm256_sub_epi32(y, _mm256_set1_epi32(yMin));
    // Unsigned, so that a lane left of or above the first one fails too.
    if ((_mm256_cmpgt_epu32_mask(column, _mm256_set1_epi32(maxColumn)) |
         _mm256_cmpgt_epu32_mask(row, _mm256_set1_epi32(1))) != 0) {
        return false;
    }
    const ptrdiff_t width = source.width;
    const bool twoRows = _mm256_cmpeq_epi32_mask(row, _mm256_set1_epi32(1)) != 0;
    spans.start = static_cast<ptrdiff_t>(yMin) * width + xMin;
    spans.lastRow = (rowsRead - 1 + (twoRows ? 1 : 0)) * width;
    // The last span reads past its row; it must still end inside the plane.
    if (static_cast<int64_t>(spans.start) + spans.lastRow + 16 >
        static_cast<int64_t>(width) * source.height) {
        return false;
    }
    spans.lanes = _mm512_castsi256_si512(_mm256_add_epi32(column, _mm256_slli_epi32(row, 4)));
    return true;
}

inline __m256i pickLanes(__m512i upperSpan, __m512i lowerSpan, __m512i lanes) {
    return _mm512_castsi512_si256(_mm512_permutex2var_epi32(upperSpan, lanes, lowerSpan));
}

inline __m512d pickSamples(__m512i upperSpan, __m512i lowerSpan, __m512i lanes) {
    return _mm512_cvtepi32_pd(pickLanes(upperSpan, lowerSpan, lanes));
}

template <typename Sample, int kChannels, typename Target>
inline bool nearest(const SourceView& source, const RowSetup& setup, const Positions& at,
                    RowOut<Target>& out, ptrdiff_t index) {
    const __m256i sx = roundedIndex(at.fx);
    const __m256i sy = roundedIndex(at.fy);
    const __mmask8 inside = insideBlock(setup, sx, sy, -1, 0);
    if (inside == 0) {
        return false;
    }
    SampleSpans spans;
    if (inside == 0xFF && spansApply(source, sx, sy, 15, 1, spans)) {
        for (int channel = 0; channel < kChannels; ++channel) {
            const Sample* from = source.plane<Sample>(channel) + spans.start;
            const __m512i upper = loadSpan(from);
            const __m512i lower = loadSpan(from + spans.lastRow);
            storeValues(out, channel, index, pickLanes(upper, lower, spans.lanes));
        }
        return true;
    }
    // Outside lanes read sample 0, which exists whenever any lane is
    // inside, and their values are dropped.
    alignas(32) int32_t samples[kLanes];
    storeIndices(samples, setup, sx, sy, inside, _mm256_setzero_si256());
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        __m256i values;
        if constexpr (sizeof(Sample) == 1) {
            values = byteOf<0>(gatherBytes(plane, samples, 0));
        } else {
            values = _mm256_setr_epi32(plane[samples[0]], plane[samples[1]], plane[samples[2]],
                                       plane[samples[3]], plane[samples[4]], plane[samples[5]],
                                       plane[samples[6]], plane[samples[7]]);
        }
        storeLanes(out, channel, index, values, inside, setup);
    }
    return true;
}

// The two neighboring samples at `offset` from each lane's corner, as the
// vectors of the left and of the right samples (one 8-byte load per lane).
struct SamplePair {
    __m512d left;
    __m512d right;
};

inline SamplePair neighborPair(const uint8_t* plane, const int32_t corners[kLanes],
                                ptrdiff_t offset) {
    const __m256i groups = gatherBytes(plane, corners, offset);
    return {_mm512_cvtepi32_pd(byteOf<0>(groups)), _mm512_cvtepi32_pd(byteOf<1>(groups))};
}

inline SamplePair neighborPair(const int32_t* plane, const int32_t corners[kLanes],
                                ptrdiff_t offset) {
    const auto load = [plane, offset](int32_t corner) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + offset + corner));
    };
    const auto twoLanes = [&load, corners](int lane) {
        return _mm_unpacklo_epi64(load(corners[lane]), load(corners[lane + 1]));
    };
    const __m256i low = _mm256_setr_m128i(twoLanes(0), twoLanes(2));
    const __m256i high = _mm256_setr_m128i(twoLanes(4), twoLanes(6));
    // Each 64-bit element holds a lane's (left, right) pair.
    const __m512i pairs = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    const __m256i left = _mm512_cvtepi64_epi32(pairs);
    const __m256i right = _mm512_cvtepi64_epi32(_mm512_srli_epi64(pairs, 32));
    return {_mm512_cvtepi32_pd(left), _mm512_cvtepi32_pd(right)};
}

struct BilinearWeights {
    __m512d dx, dy, restX, restY;
};

inline __m256i bilinearValue(const SamplePair& upper, const SamplePair& lower,
                             const BilinearWeights& w) {
    const __m512d top =
        _mm512_add_pd(_mm512_mul_pd(upper.right, w.dx), _mm512_mul_pd(upper.left, w.restX));
    const __m512d bottom =
        _mm512_add_pd(_mm512_mul_pd(lower.right, w.dx), _mm512_mul_pd(lower.left, w.restX));
    const __m512d result =
        _mm512_add_pd(_mm512_mul_pd(top, w.restY), _mm512_mul_pd(bottom, w.dy));
    return _mm512_cvttpd_epi32(_mm512_add_pd(result, _mm512_set1_pd(0.5)));
}

template <typename Sample, int kChannels, typename Target>
inline bool bilinear(const SourceView& source, const RowSetup& setup, const Positions& at,
                     RowOut<Target>& out, ptrdiff_t index) {
    const __m256i x0 = _mm512_cvttpd_epi32(at.fx);
    const __m256i y0 = _mm512_cvttpd_epi32(at.fy);
    const __mmask8 inside = insideBlock(setup, x0, y0, -1, 1);
    if (inside == 0) {
        return false;
    }
    BilinearWeights weights;
    weights.dx = _mm512_sub_pd(at.fx, _mm512_cvtepi32_pd(x0));
    weights.dy = _mm512_sub_pd(at.fy, _mm512_cvtepi32_pd(y0));
    weights.restX = _mm512_sub_pd(_mm512_set1_pd(1.0), weights.dx);
    weights.restY = _mm512_sub_pd(_mm512_set1_pd(1.0), weights.dy);
    const ptrdiff_t width = source.width;
    SampleSpans spans;
    if (inside == 0xFF && spansApply(source, x0, y0, 14, 2, spans)) {
        const __m512i right = _mm512_add_epi32(spans.lanes, _mm512_set1_epi32(1));
        for (int channel = 0; channel < kChannels; ++channel) {
            const Sample* from = source.plane<Sample>(channel) + spans.start;
            const __m512i row0 = loadSpan(from);
            const __m512i row1 = loadSpan(from + width);
            const __m512i row2 = loadSpan(from + spans.lastRow);
            const SamplePair upper{pickSamples(row0, row1, spans.lanes),
                                   pickSamples(row0, row1, right)};
            const SamplePair lower{pickSamples(row1, row2, spans.lanes),
                                   pickSamples(row1, row2, right)};
            storeValues(out, channel, index, bilinearValue(upper, lower, weights));
        }
        return true;
    }
    // A lane inside means a source of at least 2 x 2, so outside lanes can
    // read the block at (0, 0) instead; their values are dropped.
    alignas(32) int32_t corners[kLanes];
    storeIndices(corners, setup, x0, y0, inside, _mm256_setzero_si256());
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        const SamplePair upper = neighborPair(plane, corners, 0);
        const SamplePair lower = neighborPair(plane, corners, width);
        storeLanes(out, channel, index, bilinearValue(upper, lower, weights), inside, setup);
    }
    return true;
}

// Parabola through the samples at offsets -1, 0 and +1, at offset t.
inline __m512d quadratic(__m512d left, __m512d middle, __m512d right, __m512d t) {
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d curve = _mm512_mul_pd(
        _mm512_mul_pd(_mm512_sub_pd(_mm512_add_pd(right, left), _mm512_add_pd(middle, middle)),
                      half),
        _mm512_mul_pd(t, t));
    const __m512d slope = _mm512_mul_pd(_mm512_mul_pd(_mm512_sub_pd(right, left), half), t);
    return _mm512_add_pd(_mm512_add_pd(curve, slope), middle);
}

template <typename Sample, int kChannels, typename Target>
inline bool quadraticKernel(const SourceView& source, const RowSetup& setup, const Positions& at,
                            RowOut<Target>& out, ptrdiff_t index) {
    const __m256i cx = roundedIndex(at.fx);
    const __m256i cy = roundedIndex(at.fy);
    const __m256i one = _mm256_set1_epi32(1);
    const __mmask8 inside = insideBlock(setup, cx, cy, 0, 1);
    if (inside == 0) {
        return false;
    }
    // A lane inside means a source of at least 3 x 3, so outside lanes can
    // read the block around (1, 1) instead; their values are dropped.
    const __m256i safeCenter = _mm256_add_epi32(setup.width, one);
    alignas(32) int32_t centers[kLanes];
    storeIndices(centers, setup, cx, cy, inside, safeCenter);
    const __m512d tx = _mm512_sub_pd(at.fx, _mm512_cvtepi32_pd(cx));
    const __m512d ty = _mm512_sub_pd(at.fy, _mm512_cvtepi32_pd(cy));
    const ptrdiff_t width = source.width;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        __m512d rows[3];
        for (int r = 0; r < 3; ++r) {
            // Two overlapping pairs: (left, middle) and (middle, right).
            const ptrdiff_t rowOffset = (r - 1) * width;
            const SamplePair leftPair = neighborPair(plane, centers, rowOffset - 1);
            const SamplePair rightPair = neighborPair(plane, centers, rowOffset);
            rows[r] = quadratic(leftPair.left, leftPair.right, rightPair.right, tx);
        }
        const __m512d result = quadratic(rows[0], rows[1], rows[2], ty);
        storeLanes(out, channel, index, clampToByte(_mm512_cvttpd_epi32(result)), inside, setup);
    }
    return true;
}

// Catmull-Rom segment between p1 and p2 at offset t, with the differences
// p1 - p2 and p2 - p0 formed by the caller.
inline __m512d catmullRom(__m512d p0, __m512d p1, __m512d p2, __m512d p3, __m512d p1MinusP2,
                          __m512d p2MinusP0, __m512d t) {
    const __m512d even = _mm512_sub_pd(
        _mm512_add_pd(_mm512_sub_pd(_mm512_add_pd(p0, p0), _mm512_mul_pd(p1, _mm512_set1_pd(5.0))),
                      _mm512_mul_pd(p2, _mm512_set1_pd(4.0))),
        p3);
    const __m512d odd = _mm512_mul_pd(
        _mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(p1MinusP2, _mm512_set1_pd(3.0)), p3), p0), t);
    const __m512d inner = _mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(even, odd), t), p2MinusP0);
    return _mm512_add_pd(_mm512_mul_pd(inner, _mm512_mul_pd(t, _mm512_set1_pd(0.5))), p1);
}

// One row of the 4 x 4 block for eight lanes: the four neighboring samples
// of each lane are one 16-byte load from its first sample; lanes k and
// k + 4 share a 256-bit vector, so the 128-bit transpose of four such
// vectors gives p0 .. p3 in lane order. The differences are taken between
// the 32-bit samples, wrapping, and only then converted.
inline __m512d catmullRomOfSamples(__m256i p0, __m256i p1, __m256i p2, __m256i p3, __m512d t) {
    return catmullRom(_mm512_cvtepi32_pd(p0), _mm512_cvtepi32_pd(p1), _mm512_cvtepi32_pd(p2),
                      _mm512_cvtepi32_pd(p3), _mm512_cvtepi32_pd(_mm256_sub_epi32(p1, p2)),
                      _mm512_cvtepi32_pd(_mm256_sub_epi32(p2, p0)), t);
}

// From bytes: one gather gives each lane's four samples.
inline __m512d catmullRomRow(const uint8_t* plane, const int32_t firstSamples[kLanes],
                             ptrdiff_t rowOffset, __m512d t) {
    const __m256i groups = gatherBytes(plane, firstSamples, rowOffset);
    return catmullRomOfSamples(byteOf<0>(groups), byteOf<1>(groups), byteOf<2>(groups),
                               _mm256_srli_epi32(groups, 24), t);
}

inline __m512d catmullRomRow(const int32_t* plane, const int32_t firstSamples[kLanes],
                             ptrdiff_t rowOffset, __m512d t) {
    const auto load = [plane, rowOffset, firstSamples](int lane) {
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(plane + rowOffset + firstSamples[lane]));
    };
    const __m256i lanes04 = _mm256_setr_m128i(load(0), load(4));
    const __m256i lanes15 = _mm256_setr_m128i(load(1), load(5));
    const __m256i lanes26 = _mm256_setr_m128i(load(2), load(6));
    const __m256i lanes37 = _mm256_setr_m128i(load(3), load(7));
    const __m256i low01 = _mm256_unpacklo_epi32(lanes04, lanes15);
    const __m256i low23 = _mm256_unpacklo_epi32(lanes26, lanes37);
    const __m256i high01 = _mm256_unpackhi_epi32(lanes04, lanes15);
    const __m256i high23 = _mm256_unpackhi_epi32(lanes26, lanes37);
    const __m256i p0 = _mm256_unpacklo_epi64(low01, low23);
    const __m256i p1 = _mm256_unpackhi_epi64(low01, low23);
    const __m256i p2 = _mm256_unpacklo_epi64(high01, high23);
    const __m256i p3 = _mm256_unpackhi_epi64(high01, high23);
    return catmullRomOfSamples(p0, p1, p2, p3, t);
}

// The same row from the spans of the block's row in every lane (see
// spansApply): tap k of each lane is one permute across the two spans.
struct CubicTaps {
    __m512i first, second, third, fourth;
};

inline __m512d catmullRomSpans(__m512i upperSpan, __m512i lowerSpan, const CubicTaps& taps,
                               __m512d t) {
    const __m256i p0 = pickLanes(upperSpan, lowerSpan, taps.first);
    const __m256i p1 = pickLanes(upperSpan, lowerSpan, taps.second);
    const __m256i p2 = pickLanes(upperSpan, lowerSpan, taps.third);
    const __m256i p3 = pickLanes(upperSpan, lowerSpan, taps.fourth);
    return catmullRomOfSamples(p0, p1, p2, p3, t);
}

template <typename Sample, int kChannels, typename Target>
inline bool cubicFromSpans(const SourceView& source, const SampleSpans& spans, __m512d tx,
                           __m512d ty, RowOut<Target>& out, ptrdiff_t index) {
    const __m512i one = _mm512_set1_epi32(1);
    CubicTaps taps;
    taps.first = spans.lanes;
    taps.second = _mm512_add_epi32(taps.first, one);
    taps.third = _mm512_add_epi32(taps.second, one);
    taps.fourth = _mm512_add_epi32(taps.third, one);
    const ptrdiff_t width = source.width;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* from = source.plane<Sample>(channel) + spans.start;
        const __m512i span0 = loadSpan(from);
        const __m512i span1 = loadSpan(from + width);
        const __m512i span2 = loadSpan(from + 2 * width);
        const __m512i span3 = loadSpan(from + 3 * width);
        const __m512i span4 = loadSpan(from + spans.lastRow);
        const __m512d r0 = catmullRomSpans(span0, span1, taps, tx);
        const __m512d r1 = catmullRomSpans(span1, span2, taps, tx);
        const __m512d r2 = catmullRomSpans(span2, span3, taps, tx);
        const __m512d r3 = catmullRomSpans(span3, span4, taps, tx);
        const __m512d result =
            catmullRom(r0, r1, r2, r3, _mm512_sub_pd(r1, r2), _mm512_sub_pd(r2, r0), ty);
        storeValues(out, channel, index, clampToByte(_mm512_cvttpd_epi32(result)));
    }
    return true;
}

template <typename Sample, int kChannels, typename Target>
inline bool cubic(const SourceView& source, const RowSetup& setup, const Positions& at,
                  RowOut<Target>& out, ptrdiff_t index) {
    constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    const __m256i ix = _mm512_cvttpd_epi32(_mm512_roundscale_pd(at.fx, kFloor));
    const __m256i iy = _mm512_cvttpd_epi32(_mm512_roundscale_pd(at.fy, kFloor));
    const __mmask8 inside = insideBlock(setup, ix, iy, 0, 2);
    if (inside == 0) {
        return false;
    }
    const __m512d tx = _mm512_sub_pd(at.fx, _mm512_cvtepi32_pd(ix));
    const __m512d ty = _mm512_sub_pd(at.fy, _mm512_cvtepi32_pd(iy));
    // The 4 x 4 blocks start one column left of and one row above (ix, iy).
    const __m256i one = _mm256_set1_epi32(1);
    SampleSpans spans;
    if (inside == 0xFF && spansApply(source, _mm256_sub_epi32(ix, one), _mm256_sub_epi32(iy, one),
                                     12, 4, spans)) {
        return cubicFromSpans<Sample, kChannels>(source, spans, tx, ty, out, index);
    }
    // A lane inside means a source of at least 4 x 4, so outside lanes can
    // read the block at (1, 1) instead; their values are dropped.
    const __m256i safeCorner = _mm256_add_epi32(setup.width, one);
    const __m256i corner = _mm256_mask_blend_epi32(inside, safeCorner, rowIndex(iy, ix, setup.width));
    alignas(32) int32_t firstSamples[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(firstSamples), _mm256_sub_epi32(corner, one));
    const ptrdiff_t width = source.width;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        const __m512d r0 = catmullRomRow(plane, firstSamples, -width, tx);
        const __m512d r1 = catmullRomRow(plane, firstSamples, 0, tx);
        const __m512d r2 = catmullRomRow(plane, firstSamples, width, tx);
        const __m512d r3 = catmullRomRow(plane, firstSamples, 2 * width, tx);
        const __m512d result =
            catmullRom(r0, r1, r2, r3, _mm512_sub_pd(r1, r2), _mm512_sub_pd(r2, r0), ty);
        storeLanes(out, channel, index, clampToByte(_mm512_cvttpd_epi32(result)), inside, setup);
    }
    return true;
}

template <int kChannels, int kLastRow>
[[gnu::always_inline]] inline void prefetchAhead(const SourceView& source, const RowSetup& setup,
                                                 const Positions& at, int32_t distance) {
    prefetchAround<kChannels, kLastRow>(
        source, aheadOf(_mm512_cvtsd_f64(at.fx), setup.cosStepValue, distance),
        aheadOf(_mm512_cvtsd_f64(at.fy), setup.sinStepValue, distance));
}

using Doubles = __m512d;

inline RowSetup setUpRow(const SourceView& source, const ResamplePlan& plan, int32_t row) {
    const double rowX = static_cast<double>(row) * (-plan.sinStep);
    const double rowY = static_cast<double>(row) * plan.cosStep;
    return {_mm512_set1_pd(plan.cosStep),
            _mm512_set1_pd(plan.sinStep),
            _mm512_set1_pd(rowX),
            _mm512_set1_pd(rowY),
            _mm512_set1_pd(static_cast<double>(plan.originX)),
            _mm512_set1_pd(static_cast<double>(plan.originY)),
            _mm256_set1_epi32(source.width),
            _mm256_set1_epi32(source.height),
            _mm256_set1_epi32(plan.outsideValue),
            plan.cosStep,
            plan.sinStep};
}

// The kernels with a footprint of two rows and more also request rows
// further down than their footprint: they are what the next output rows
// read (measured: cubic 1.4 to 1.9 times faster on three planes); for
// nearest they only crowd the caches. Bilinear reads its block's rows as
// spans of 16 samples: one hint a block, one row further down, is enough
// (measured: 10% faster than cubic's two hints of two rows further).
template <int kChannels, int kMethod>
[[gnu::always_inline]] inline void prefetchBlock(const SourceView& source, const RowSetup& setup,
                                                 const Positions& at) {
    if constexpr (kMethod == PIXWELL_BILINEAR) {
        prefetchAhead<kChannels, 3>(source, setup, at, kPrefetchDistance);
        return;
    }
    constexpr int kLastRow = kMethod == PIXWELL_NEAREST ? 2 : 4;
    prefetchAhead<kChannels, kLastRow>(source, setup, at, kPrefetchDistance);
    // A block spans eight columns, twice the AVX2 step; with more than
    // one plane the misses of the skipped position cost more than a
    // second hint (measured), with one plane they do not.
    if constexpr (kChannels > 1) {
        prefetchAhead<kChannels, kLastRow>(source, setup, at, kPrefetchDistance + kLanes / 2);
    }
}

template <typename Target>
inline void storeOutside(RowOut<Target>& out, int channel, ptrdiff_t index,
                         const RowSetup& setup) {
    storeEight(out.planes[channel] + index, setup.outside);
}

inline Doubles loadDoubles(const double* from) { return _mm512_loadu_pd(from); }
inline void storeDoubles(double* to, Doubles values) { _mm512_storeu_pd(to, values); }
inline Doubles broadcastDoubles(double value) { return _mm512_set1_pd(value); }
inline Doubles subtractDoubles(Doubles a, Doubles b) { return _mm512_sub_pd(a, b); }

using Outside = __m256i;
inline Outside broadcastOutside(int32_t value) { return _mm256_set1_epi32(value); }

template <typename Target>
inline void storeMaskedBytes(Target* out, Doubles result, const int32_t* masks,
                             Outside outside) {
    const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks));
    storeEight(out, _mm256_blendv_epi8(outside, clampToByte(_mm512_cvttpd_epi32(result)), mask));
}

}  // namespace
}  // namespace pixwell

// The shared row fill, on the kernels above.
#include "geometry/resample_vector.h"

namespace pixwell {

bool resampleRowAvx512(int32_t method, int32_t channelCount, const SourceView& source,
                       const ResamplePlan& plan, int32_t row, const TargetPlanes& target) {
    return resampleRowVector(method, channelCount, source, plan, row, target);
}

void cubicRowPassAvx512(const void* sourceRow, int32_t sampleSize, const int32_t* firstSamples,
                        const double* fractions, int32_t count, double* out) {
    cubicRowPassVector(sourceRow, sampleSize, firstSamples, fractions, count, out);
}

void cubicColumnPassAvx512(const double* const rows[4], double t, const int32_t* masks,
                           int32_t outside, int32_t count, void* out, int32_t sampleSize) {
    cubicColumnPassVector(rows, t, masks, outside, count, out, sampleSize);
}

}  // namespace pixwell

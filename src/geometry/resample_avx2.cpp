// The resampler's row fill, four output pixels at a time. Every lane runs
// the scalar kernel's steps in the scalar order on doubles (separate
// multiply and add, never fused); the truncating conversion gives
// 0x80000000 for NaN and out-of-range values, as the scalar helper does, so
// such positions fail the inside test alike. Samples are read only where
// they exist: outside lanes read a sample or block that any inside lane
// proves to be there, and their values are dropped; outside lanes store the
// plan's outside value.
#include <immintrin.h>

#include <cstring>

#include "geometry/kernels.h"
#include "geometry/resample.h"
#include "geometry/resample_prefetch.h"
#include "geometry/resample_unturned.h"

namespace pixwell {
namespace {

constexpr int kLanes = 4;

struct RowSetup {
    __m256d cosStep;
    __m256d sinStep;
    __m256d rowX;
    __m256d rowY;
    __m256d originX;
    __m256d originY;
    __m128i width;
    __m128i height;
    __m128i outside;  // the outside value in every lane
    double cosStepValue;
    double sinStepValue;
};

struct Positions {
    __m256d fx;
    __m256d fy;
};

inline Positions positionsAt(const RowSetup& setup, int32_t column) {
    const __m256d k = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(column)),
                                    _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    const __m256d fx =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k, setup.cosStep), setup.rowX), setup.originX);
    const __m256d fy =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k, setup.sinStep), setup.rowY), setup.originY);
    return {fx, fy};
}

// low < value < high, lane by lane.
inline __m128i between(__m128i value, int32_t low, __m128i high) {
    return _mm_and_si128(_mm_cmpgt_epi32(value, _mm_set1_epi32(low)),
                         _mm_cmpgt_epi32(high, value));
}

inline bool anyLane(__m128i mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)) != 0; }

// Four values in the target's form: bytes take each value's low 8 bits.
inline void storeFour(int32_t* at, __m128i values) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), values);
}
inline void storeFour(uint8_t* at, __m128i values) {
    const __m128i lowBytes =
        _mm_shuffle_epi8(values, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               -1, -1, -1));
    const int32_t packed = _mm_cvtsi128_si32(lowBytes);
    std::memcpy(at, &packed, sizeof packed);
}
// 16-bit values take each value's low 16 bits, as the scalar store does.
inline void storeFour(int16_t* at, __m128i values) {
    const __m128i lowHalves =
        _mm_shuffle_epi8(values, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1,
                                               -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), lowHalves);
}

// A row's target planes; into bytes, every value stored is also ORed into
// `misfit`, whose bits above the low 8 then show a value outside 0..255.
template <typename Target>
struct RowOut {
    Target* planes[kPlaneCount];
    __m128i misfit;
};

template <typename Target>
inline RowOut<Target> rowOut(const TargetPlanes& target) {
    return {{target.plane<Target>(0), target.plane<Target>(1), target.plane<Target>(2)},
            _mm_setzero_si128()};
}

template <typename Target>
inline bool fitted(const RowOut<Target>& out) {
    return sizeof(Target) != 1 ||
           _mm_testz_si128(out.misfit, _mm_set1_epi32(~0xFF)) != 0;
}

template <typename Target>
inline void storeValues(RowOut<Target>& out, int channel, ptrdiff_t index, __m128i values) {
    if constexpr (sizeof(Target) == 1) {
        out.misfit = _mm_or_si128(out.misfit, values);
    }
    storeFour(out.planes[channel] + index, values);
}

// The values in the lanes inside, the outside value in the others.
template <typename Target>
inline void storeLanes(RowOut<Target>& out, int channel, ptrdiff_t index, __m128i values,
                       __m128i inside, const RowSetup& setup) {
    storeValues(out, channel, index, _mm_blendv_epi8(setup.outside, values, inside));
}

// Each lane's four bytes from index + offset, as one 32-bit value: one
// gather at byte offsets. Planes have readable slack after their last
// value, so the bytes past a row's or plane's end are there.
inline __m128i gatherBytes(const uint8_t* plane, const int32_t indices[kLanes], ptrdiff_t offset) {
    const __m128i at = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices)),
                                     _mm_set1_epi32(static_cast<int32_t>(offset)));
    return _mm_i32gather_epi32(reinterpret_cast<const int*>(plane), at, 1);
}

// Byte n of each lane's group, as a 32-bit value.
template <int kByte>
inline __m128i byteOf(__m128i groups) {
    return _mm_and_si128(_mm_srli_epi32(groups, 8 * kByte), _mm_set1_epi32(0xFF));
}

inline __m128i clampToByte(__m128i value) {
    return _mm_min_epi32(_mm_max_epi32(value, _mm_setzero_si128()), _mm_set1_epi32(255));
}

inline __m128i rowIndex(__m128i y, __m128i x, __m128i width) {
    return _mm_add_epi32(_mm_mullo_epi32(y, width), x);
}

// The nearest sample's index, rounding half up through trunc(f + 0.5).
inline __m128i roundedIndex(__m256d f) {
    return _mm256_cvttpd_epi32(_mm256_add_pd(f, _mm256_set1_pd(0.5)));
}

// Lanes whose block starts at (x, y) with low < x < width - inset and
// low < y < height - inset.
inline __m128i insideBlock(const RowSetup& setup, __m128i x, __m128i y, int32_t low,
                           int32_t inset) {
    const __m128i margin = _mm_set1_epi32(inset);
    return _mm_and_si128(between(x, low, _mm_sub_epi32(setup.width, margin)),
                         between(y, low, _mm_sub_epi32(setup.height, margin)));
}

// Each lane's index of (x, y) into `indices`, and `outside` in the lanes
// that are not inside.
inline void storeIndices(int32_t indices[kLanes], const RowSetup& setup, __m128i x, __m128i y,
                         __m128i inside, __m128i outside) {
    const __m128i index = rowIndex(y, x, setup.width);
    _mm_store_si128(reinterpret_cast<__m128i*>(indices), _mm_blendv_epi8(outside, index, inside));
}

template <typename Sample, int kChannels, typename Target>
inline bool nearest(const SourceView& source, const RowSetup& setup, const Positions& at,
                    RowOut<Target>& out, ptrdiff_t index) {
    const __m128i sx = roundedIndex(at.fx);
    const __m128i sy = roundedIndex(at.fy);
    const __m128i inside = insideBlock(setup, sx, sy, -1, 0);
    if (!anyLane(inside)) {
        return false;
    }
    // Outside lanes read sample 0, which exists whenever any lane is
    // inside, and their values are dropped.
    alignas(16) int32_t samples[kLanes];
    storeIndices(samples, setup, sx, sy, inside, _mm_setzero_si128());
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        __m128i values;
        if constexpr (sizeof(Sample) == 1) {
            values = byteOf<0>(gatherBytes(plane, samples, 0));
        } else {
            values = _mm_setr_epi32(plane[samples[0]], plane[samples[1]], plane[samples[2]],
                                    plane[samples[3]]);
        }
        storeLanes(out, channel, index, values, inside, setup);
    }
    return true;
}

// The two neighboring samples at `offset` from each lane's corner, as the
// vectors of the left and of the right samples (one 8-byte load per lane).
struct SamplePair {
    __m256d left;
    __m256d right;
};

inline SamplePair neighborPair(const uint8_t* plane, const int32_t corners[kLanes],
                                ptrdiff_t offset) {
    const __m128i groups = gatherBytes(plane, corners, offset);
    return {_mm256_cvtepi32_pd(byteOf<0>(groups)), _mm256_cvtepi32_pd(byteOf<1>(groups))};
}

inline SamplePair neighborPair(const int32_t* plane, const int32_t corners[kLanes],
                                ptrdiff_t offset) {
    const auto load = [plane, offset](int32_t corner) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + offset + corner));
    };
    const __m128 lanes01 = _mm_castsi128_ps(_mm_unpacklo_epi64(load(corners[0]), load(corners[1])));
    const __m128 lanes23 = _mm_castsi128_ps(_mm_unpacklo_epi64(load(corners[2]), load(corners[3])));
    const __m128i left = _mm_castps_si128(_mm_shuffle_ps(lanes01, lanes23, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i right = _mm_castps_si128(_mm_shuffle_ps(lanes01, lanes23, _MM_SHUFFLE(3, 1, 3, 1)));
    return {_mm256_cvtepi32_pd(left), _mm256_cvtepi32_pd(right)};
}

template <typename Sample, int kChannels, typename Target>
inline bool bilinear(const SourceView& source, const RowSetup& setup, const Positions& at,
                     RowOut<Target>& out, ptrdiff_t index) {
    const __m128i x0 = _mm256_cvttpd_epi32(at.fx);
    const __m128i y0 = _mm256_cvttpd_epi32(at.fy);
    const __m128i inside = insideBlock(setup, x0, y0, -1, 1);
    if (!anyLane(inside)) {
        return false;
    }
    // A lane inside means a source of at least 2 x 2, so outside lanes can
    // read the block at (0, 0) instead; their values are dropped.
    alignas(16) int32_t corners[kLanes];
    storeIndices(corners, setup, x0, y0, inside, _mm_setzero_si128());
    const __m256d dx = _mm256_sub_pd(at.fx, _mm256_cvtepi32_pd(x0));
    const __m256d dy = _mm256_sub_pd(at.fy, _mm256_cvtepi32_pd(y0));
    const __m256d restX = _mm256_sub_pd(_mm256_set1_pd(1.0), dx);
    const __m256d restY = _mm256_sub_pd(_mm256_set1_pd(1.0), dy);
    const ptrdiff_t width = source.width;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        const SamplePair upper = neighborPair(plane, corners, 0);
        const SamplePair lower = neighborPair(plane, corners, width);
        // a, b: the upper pair; d, e: the lower pair.
        const __m256d top =
            _mm256_add_pd(_mm256_mul_pd(upper.right, dx), _mm256_mul_pd(upper.left, restX));
        const __m256d bottom =
            _mm256_add_pd(_mm256_mul_pd(lower.right, dx), _mm256_mul_pd(lower.left, restX));
        const __m256d result =
            _mm256_add_pd(_mm256_mul_pd(top, restY), _mm256_mul_pd(bottom, dy));
        const __m128i value = _mm256_cvttpd_epi32(_mm256_add_pd(result, _mm256_set1_pd(0.5)));
        storeLanes(out, channel, index, value, inside, setup);
    }
    return true;
}

// Parabola through the samples at offsets -1, 0 and +1, at offset t.
inline __m256d quadratic(__m256d left, __m256d middle, __m256d right, __m256d t) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d curve = _mm256_mul_pd(
        _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(right, left), _mm256_add_pd(middle, middle)),
                      half),
        _mm256_mul_pd(t, t));
    const __m256d slope = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(right, left), half), t);
    return _mm256_add_pd(_mm256_add_pd(curve, slope), middle);
}

template <typename Sample, int kChannels, typename Target>
inline bool quadraticKernel(const SourceView& source, const RowSetup& setup, const Positions& at,
                            RowOut<Target>& out, ptrdiff_t index) {
    const __m128i cx = roundedIndex(at.fx);
    const __m128i cy = roundedIndex(at.fy);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i inside = insideBlock(setup, cx, cy, 0, 1);
    if (!anyLane(inside)) {
        return false;
    }
    // A lane inside means a source of at least 3 x 3, so outside lanes can
    // read the block around (1, 1) instead; their values are dropped.
    const __m128i safeCenter = _mm_add_epi32(setup.width, one);
    alignas(16) int32_t centers[kLanes];
    storeIndices(centers, setup, cx, cy, inside, safeCenter);
    const __m256d tx = _mm256_sub_pd(at.fx, _mm256_cvtepi32_pd(cx));
    const __m256d ty = _mm256_sub_pd(at.fy, _mm256_cvtepi32_pd(cy));
    const ptrdiff_t width = source.width;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        __m256d rows[3];
        for (int r = 0; r < 3; ++r) {
            // Two overlapping pairs: (left, middle) and (middle, right).
            const ptrdiff_t rowOffset = (r - 1) * width;
            const SamplePair leftPair = neighborPair(plane, centers, rowOffset - 1);
            const SamplePair rightPair = neighborPair(plane, centers, rowOffset);
            rows[r] = quadratic(leftPair.left, leftPair.right, rightPair.right, tx);
        }
        const __m256d result = quadratic(rows[0], rows[1], rows[2], ty);
        const __m128i value = clampToByte(_mm256_cvttpd_epi32(result));
        storeLanes(out, channel, index, value, inside, setup);
    }
    return true;
}

// Catmull-Rom segment between p1 and p2 at offset t, with the differences
// p1 - p2 and p2 - p0 formed by the caller.
inline __m256d catmullRom(__m256d p0, __m256d p1, __m256d p2, __m256d p3, __m256d p1MinusP2,
                          __m256d p2MinusP0, __m256d t) {
    const __m256d even = _mm256_sub_pd(
        _mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(p0, p0), _mm256_mul_pd(p1, _mm256_set1_pd(5.0))),
                      _mm256_mul_pd(p2, _mm256_set1_pd(4.0))),
        p3);
    const __m256d odd = _mm256_mul_pd(
        _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(p1MinusP2, _mm256_set1_pd(3.0)), p3), p0), t);
    const __m256d inner = _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(even, odd), t), p2MinusP0);
    return _mm256_add_pd(_mm256_mul_pd(inner, _mm256_mul_pd(t, _mm256_set1_pd(0.5))), p1);
}

// One row of the 4 x 4 block for four lanes: the four neighboring samples
// of each lane are one 16-byte load from its first sample, and a transpose
// turns them into the vectors of p0 .. p3. The differences are taken
// between the 32-bit samples, wrapping, and only then converted.
inline __m256d catmullRomOfSamples(__m128i p0, __m128i p1, __m128i p2, __m128i p3, __m256d t) {
    return catmullRom(_mm256_cvtepi32_pd(p0), _mm256_cvtepi32_pd(p1), _mm256_cvtepi32_pd(p2),
                      _mm256_cvtepi32_pd(p3), _mm256_cvtepi32_pd(_mm_sub_epi32(p1, p2)),
                      _mm256_cvtepi32_pd(_mm_sub_epi32(p2, p0)), t);
}

// From bytes: one gather gives each lane's four samples.
inline __m256d catmullRomRow(const uint8_t* plane, const int32_t firstSamples[kLanes],
                             ptrdiff_t rowOffset, __m256d t) {
    const __m128i groups = gatherBytes(plane, firstSamples, rowOffset);
    return catmullRomOfSamples(byteOf<0>(groups), byteOf<1>(groups), byteOf<2>(groups),
                               _mm_srli_epi32(groups, 24), t);
}

inline __m256d catmullRomRow(const int32_t* plane, const int32_t firstSamples[kLanes],
                             ptrdiff_t rowOffset, __m256d t) {
    const auto load = [plane, rowOffset](int32_t first) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + rowOffset + first));
    };
    const __m128i lane0 = load(firstSamples[0]);
    const __m128i lane1 = load(firstSamples[1]);
    const __m128i lane2 = load(firstSamples[2]);
    const __m128i lane3 = load(firstSamples[3]);
    const __m128i low01 = _mm_unpacklo_epi32(lane0, lane1);
    const __m128i low23 = _mm_unpacklo_epi32(lane2, lane3);
    const __m128i high01 = _mm_unpackhi_epi32(lane0, lane1);
    const __m128i high23 = _mm_unpackhi_epi32(lane2, lane3);
    const __m128i p0 = _mm_unpacklo_epi64(low01, low23);
    const __m128i p1 = _mm_unpackhi_epi64(low01, low23);
    const __m128i p2 = _mm_unpacklo_epi64(high01, high23);
    const __m128i p3 = _mm_unpackhi_epi64(high01, high23);
    return catmullRomOfSamples(p0, p1, p2, p3, t);
}

template <typename Sample, int kChannels, typename Target>
inline bool cubic(const SourceView& source, const RowSetup& setup, const Positions& at,
                  RowOut<Target>& out, ptrdiff_t index) {
    const __m128i ix = _mm256_cvttpd_epi32(_mm256_floor_pd(at.fx));
    const __m128i iy = _mm256_cvttpd_epi32(_mm256_floor_pd(at.fy));
    const __m128i inside = insideBlock(setup, ix, iy, 0, 2);
    if (!anyLane(inside)) {
        return false;
    }
    // A lane inside means a source of at least 4 x 4, so outside lanes can
    // read the block at (1, 1) instead; their values are dropped.
    const __m128i safeCorner = _mm_add_epi32(setup.width, _mm_set1_epi32(1));
    const __m128i corner =
        _mm_blendv_epi8(safeCorner, rowIndex(iy, ix, setup.width), inside);
    alignas(16) int32_t firstSamples[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(firstSamples),
                    _mm_sub_epi32(corner, _mm_set1_epi32(1)));
    const __m256d tx = _mm256_sub_pd(at.fx, _mm256_cvtepi32_pd(ix));
    const __m256d ty = _mm256_sub_pd(at.fy, _mm256_cvtepi32_pd(iy));
    const ptrdiff_t width = source.width;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        const __m256d r0 = catmullRomRow(plane, firstSamples, -width, tx);
        const __m256d r1 = catmullRomRow(plane, firstSamples, 0, tx);
        const __m256d r2 = catmullRomRow(plane, firstSamples, width, tx);
        const __m256d r3 = catmullRomRow(plane, firstSamples, 2 * width, tx);
        const __m256d result =
            catmullRom(r0, r1, r2, r3, _mm256_sub_pd(r1, r2), _mm256_sub_pd(r2, r0), ty);
        const __m128i value = clampToByte(_mm256_cvttpd_epi32(result));
        storeLanes(out, channel, index, value, inside, setup);
    }
    return true;
}

template <int kChannels>
[[gnu::always_inline]] inline void prefetchAhead(const SourceView& source, const RowSetup& setup,
                                                 const Positions& at, int32_t distance) {
    prefetchAround<kChannels>(source,
                              aheadOf(_mm256_cvtsd_f64(at.fx), setup.cosStepValue, distance),
                              aheadOf(_mm256_cvtsd_f64(at.fy), setup.sinStepValue, distance));
}

using Doubles = __m256d;

inline RowSetup setUpRow(const SourceView& source, const ResamplePlan& plan, int32_t row) {
    const double rowX = static_cast<double>(row) * (-plan.sinStep);
    const double rowY = static_cast<double>(row) * plan.cosStep;
    return {_mm256_set1_pd(plan.cosStep),
            _mm256_set1_pd(plan.sinStep),
            _mm256_set1_pd(rowX),
            _mm256_set1_pd(rowY),
            _mm256_set1_pd(static_cast<double>(plan.originX)),
            _mm256_set1_pd(static_cast<double>(plan.originY)),
            _mm_set1_epi32(source.width),
            _mm_set1_epi32(source.height),
            _mm_set1_epi32(plan.outsideValue),
            plan.cosStep,
            plan.sinStep};
}

template <int kChannels, int kMethod>
[[gnu::always_inline]] inline void prefetchBlock(const SourceView& source, const RowSetup& setup,
                                                 const Positions& at) {
    prefetchAhead<kChannels>(source, setup, at, kPrefetchDistance);
}

template <typename Target>
inline void storeOutside(RowOut<Target>& out, int channel, ptrdiff_t index,
                         const RowSetup& setup) {
    storeFour(out.planes[channel] + index, setup.outside);
}

inline Doubles loadDoubles(const double* from) { return _mm256_loadu_pd(from); }
inline void storeDoubles(double* to, Doubles values) { _mm256_storeu_pd(to, values); }
inline Doubles broadcastDoubles(double value) { return _mm256_set1_pd(value); }
inline Doubles subtractDoubles(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }

using Outside = __m128i;
inline Outside broadcastOutside(int32_t value) { return _mm_set1_epi32(value); }

template <typename Target>
inline void storeMaskedBytes(Target* out, Doubles result, const int32_t* masks,
                             Outside outside) {
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks));
    storeFour(out, _mm_blendv_epi8(outside, clampToByte(_mm256_cvttpd_epi32(result)), mask));
}

}  // namespace
}  // namespace pixwell

// The shared row fill, on the kernels above.
#include "geometry/resample_vector.h"

namespace pixwell {

bool resampleRowAvx2(int32_t method, int32_t channelCount, const SourceView& source,
                     const ResamplePlan& plan, int32_t row, const TargetPlanes& target) {
    return resampleRowVector(method, channelCount, source, plan, row, target);
}

void cubicRowPassAvx2(const void* sourceRow, int32_t sampleSize, const int32_t* firstSamples,
                      const double* fractions, int32_t count, double* out) {
    cubicRowPassVector(sourceRow, sampleSize, firstSamples, fractions, count, out);
}

void cubicColumnPassAvx2(const double* const rows[4], double t, const int32_t* masks,
                         int32_t outside, int32_t count, void* out, int32_t sampleSize) {
    cubicColumnPassVector(rows, t, masks, outside, count, out, sampleSize);
}

}  // namespace pixwell

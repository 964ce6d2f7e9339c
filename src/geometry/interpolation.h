// The four interpolation kernels the resampler samples the source through.
// Each decides from the position alone whether it is inside the source,
// works out its base indices and fractions once, and then evaluates its
// formula for every channel in channel order. Inline, so the resampler's
// per-pixel loop pays no call.
//
// The kernels are written once for both storage forms (Sample is uint8_t or
// int32_t): samples are read as 32-bit values, so the results are the same.
//
// Results are defined to the bit: every step is a double operation in the
// order written, float-to-integer conversions go through truncToInt32 and
// integer differences wrap.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/numeric.h"
#include "image/image.h"

namespace pixwell {

// The old planes a kernel reads: `width` x `height` values each, row-major,
// stored as the picture stores them (sampleSize bytes a value).
struct SourceView {
    const void* planes[3];
    int32_t width;
    int32_t height;
    int32_t sampleSize = kWideSample;

    bool narrow() const { return sampleSize == kNarrowSample; }
    template <typename Sample>
    const Sample* plane(int k) const {
        return static_cast<const Sample*>(planes[k]);
    }
};

namespace kernel_detail {

template <typename Sample>
inline double sampleAt(const Sample* plane, ptrdiff_t index) {
    return static_cast<double>(plane[index]);
}

inline int32_t clampToByte(int32_t value) {
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// Parabola through the samples at offsets -1, 0 and +1, at offset t.
inline double quadratic(double left, double middle, double right, double t) {
    const double curve = (((right + left) - (middle + middle)) * 0.5) * (t * t);
    const double slope = ((right - left) * 0.5) * t;
    return (curve + slope) + middle;
}

// Catmull-Rom segment between p1 and p2 at offset t. The two differences
// come in already formed, so the row pass can take them between the 32-bit
// samples and the column pass between doubles.
inline double catmullRom(double p0, double p1, double p2, double p3, double p1MinusP2,
                         double p2MinusP0, double t) {
    const double even = (((p0 + p0) - p1 * 5.0) + p2 * 4.0) - p3;
    const double odd = ((p1MinusP2 * 3.0 + p3) - p0) * t;
    return (((even + odd) * t) + p2MinusP0) * (t * 0.5) + p1;
}

template <typename Sample>
inline double catmullRomRow(const Sample* row, ptrdiff_t index, double t) {
    const int32_t p0 = row[index - 1];
    const int32_t p1 = row[index];
    const int32_t p2 = row[index + 1];
    const int32_t p3 = row[index + 2];
    return catmullRom(p0, p1, p2, p3, wrapSub(p1, p2), wrapSub(p2, p0), t);
}

}  // namespace kernel_detail

// Nearest neighbor: the sample whose center is nearest, rounding half up
// through trunc(f + 0.5), so positions down to -1.5 (exclusive) still read
// index 0.
template <int kChannels, typename Sample = int32_t>
inline bool sampleNearest(const SourceView& source, double fx, double fy, int32_t* values) {
    const int32_t sx = truncToInt32(fx + 0.5);
    const int32_t sy = truncToInt32(fy + 0.5);
    if (sx < 0 || sx >= source.width || sy < 0 || sy >= source.height) {
        return false;
    }
    const ptrdiff_t index = static_cast<ptrdiff_t>(sy) * source.width + sx;
    for (int channel = 0; channel < kChannels; ++channel) {
        values[channel] = source.plane<Sample>(channel)[index];
    }
    return true;
}

// Bilinear over the 2 x 2 block at trunc(f). Truncation rather than floor
// means positions in (-1, 0) use index 0 with a negative fraction: the
// kernel extrapolates there. Rounded by adding 0.5, never clamped.
template <int kChannels, typename Sample = int32_t>
inline bool sampleBilinear(const SourceView& source, double fx, double fy, int32_t* values) {
    const int32_t x0 = truncToInt32(fx);
    const int32_t y0 = truncToInt32(fy);
    // x0 > -1 is x0 + 1 > 0 without the overflow at INT32_MAX.
    if (!(x0 < source.width - 1 && x0 > -1 && y0 < source.height - 1 && y0 > -1)) {
        return false;
    }
    const double dx = fx - static_cast<double>(x0);
    const double dy = fy - static_cast<double>(y0);
    const double restX = 1.0 - dx;
    const double restY = 1.0 - dy;
    const ptrdiff_t width = source.width;
    const ptrdiff_t index = static_cast<ptrdiff_t>(y0) * width + x0;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        const double a = kernel_detail::sampleAt(plane, index);
        const double b = kernel_detail::sampleAt(plane, index + 1);
        const double d = kernel_detail::sampleAt(plane, index + width);
        const double e = kernel_detail::sampleAt(plane, index + width + 1);
        const double top = b * dx + a * restX;
        const double bottom = e * dx + d * restX;
        values[channel] = truncToInt32((top * restY + bottom * dy) + 0.5);
    }
    return true;
}

// Three-point parabola around the nearest sample, rows first, then the
// column through the three row results. Truncated without adding 0.5, then
// clamped to 0..255.
template <int kChannels, typename Sample = int32_t>
inline bool sampleQuadratic(const SourceView& source, double fx, double fy, int32_t* values) {
    const int32_t cx = truncToInt32(fx + 0.5);
    const int32_t cy = truncToInt32(fy + 0.5);
    if (!(cx > 0 && cx < source.width - 1 && cy > 0 && cy < source.height - 1)) {
        return false;
    }
    const double tx = fx - static_cast<double>(cx);
    const double ty = fy - static_cast<double>(cy);
    const ptrdiff_t width = source.width;
    const ptrdiff_t index = static_cast<ptrdiff_t>(cy) * width + cx;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        double rows[3];
        for (int r = 0; r < 3; ++r) {
            const ptrdiff_t middle = index + (r - 1) * width;
            rows[r] = kernel_detail::quadratic(kernel_detail::sampleAt(plane, middle - 1),
                                               kernel_detail::sampleAt(plane, middle),
                                               kernel_detail::sampleAt(plane, middle + 1), tx);
        }
        const double result = kernel_detail::quadratic(rows[0], rows[1], rows[2], ty);
        values[channel] = kernel_detail::clampToByte(truncToInt32(result));
    }
    return true;
}

// Catmull-Rom over the 4 x 4 block around floor(f). Truncated without
// adding 0.5, then clamped to 0..255.
template <int kChannels, typename Sample = int32_t>
inline bool sampleCubic(const SourceView& source, double fx, double fy, int32_t* values) {
    const int32_t ix = truncToInt32(std::floor(fx));
    const int32_t iy = truncToInt32(std::floor(fy));
    if (!(ix > 0 && ix < source.width - 2 && iy > 0 && iy < source.height - 2)) {
        return false;
    }
    const double tx = fx - static_cast<double>(ix);
    const double ty = fy - static_cast<double>(iy);
    const ptrdiff_t width = source.width;
    const ptrdiff_t index = static_cast<ptrdiff_t>(iy) * width + ix;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Sample* plane = source.plane<Sample>(channel);
        const double r0 = kernel_detail::catmullRomRow(plane, index - width, tx);
        const double r1 = kernel_detail::catmullRomRow(plane, index, tx);
        const double r2 = kernel_detail::catmullRomRow(plane, index + width, tx);
        const double r3 = kernel_detail::catmullRomRow(plane, index + 2 * width, tx);
        const double result = kernel_detail::catmullRom(r0, r1, r2, r3, r1 - r2, r2 - r0, ty);
        values[channel] = kernel_detail::clampToByte(truncToInt32(result));
    }
    return true;
}

}  // namespace pixwell

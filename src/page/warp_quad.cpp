// The four-point warp: every output pixel's source position through the
// projective map of the rectangle onto the quadrilateral, sampled by one
// of the resampler's four kernels. Double steps in the order the rule
// writes them, so every target gives the same bits.
#include <algorithm>
#include <cmath>

#include "common/alloc.h"
#include "common/numeric.h"
#include "geometry/interpolation.h"
#include "page/page.h"

namespace pixwell {
namespace {

using SampleAt = bool (*)(const SourceView&, double, double, int32_t*);

// Turns the run-time method into one function pointer per call, so the pixel loop in warpRows does
// not choose a kernel again for every pixel. Channel count and sample type are already fixed as
// template arguments here.
template <int kChannels, typename Sample>
SampleAt kernelFor(int32_t method) {
    switch (method) {
        case PIXWELL_NEAREST: return sampleNearest<kChannels, Sample>;
        case PIXWELL_BILINEAR: return sampleBilinear<kChannels, Sample>;
        case PIXWELL_QUADRATIC: return sampleQuadratic<kChannels, Sample>;
        // Cubic needs no case of its own: warpQuad refuses methods outside PIXWELL_NEAREST to
        // PIXWELL_CUBIC before any row is warped.
        default: return sampleCubic<kChannels, Sample>;
    }
}

template <int kChannels, typename Sample>
void warpRows(const SourceView& source, const QuadMap& map, int32_t method, int32_t fillValue,
              int32_t width, int32_t height, uint8_t* const* target) {
    // The four kernels share one signature, which is what lets the choice be made once, ahead of
    // the loops.
    const SampleAt sampleAt = kernelFor<kChannels, Sample>(method);
    int32_t values[kChannels];
    for (int32_t v = 0; v < height; ++v) {
        const double row = v;
        // The per-row halves of the sums, as the rule groups them.
        const double rowX = map.b * row + map.c;
        const double rowY = map.e * row + map.f;
        const double rowW = map.h * row + 1.0;
        const int64_t start = int64_t{v} * width;
        for (int32_t u = 0; u < width; ++u) {
            const double column = u;
            // For an affine map g and h are 0, so w is exactly 1 and the divisions below leave the
            // sums unchanged.
            const double w = map.g * column + rowW;
            const double fx = (map.a * column + rowX) / w;
            const double fy = (map.d * column + rowY) / w;
            const bool inside = sampleAt(source, fx, fy, values);
            for (int channel = 0; channel < kChannels; ++channel) {
                // When the kernel reports no sample, values is ignored and the fill is written.
                // The clamp comes before the narrowing because a cubic can overshoot its inputs:
                // 260 becomes 255, where a bare cast would wrap to 4. The fill needs no clamp, as
                // warpQuad admits only 0 to 255.
                target[channel][start + u] =
                    uint8_t(inside ? std::clamp(values[channel], 0, 255) : fillValue);
            }
        }
    }
}

// Turns the run-time channel count into a template argument, so the kernels and the values array
// have a fixed size.
template <typename Sample>
void warpPlanes(const SourceView& source, int32_t channels, const QuadMap& map, int32_t method,
                int32_t fillValue, int32_t width, int32_t height, uint8_t* const* target) {
    switch (channels) {
        case 1: warpRows<1, Sample>(source, map, method, fillValue, width, height, target); break;
        case 2: warpRows<2, Sample>(source, map, method, fillValue, width, height, target); break;
        case 3: warpRows<3, Sample>(source, map, method, fillValue, width, height, target); break;
        default: break;
    }
}

// The coordinates are widened before subtracting, so the difference is not rounded to float.
double sideLength(const float* corners, int32_t from, int32_t to) {
    const double dx = double(corners[2 * to]) - double(corners[2 * from]);
    const double dy = double(corners[2 * to + 1]) - double(corners[2 * from + 1]);
    return std::sqrt(dx * dx + dy * dy);
}

// Rounded half up plus one; 0 when the length does not make a size.
int32_t sizeOf(double longer) {
    const double rounded = std::floor(longer + 0.5);
    // Written as a negated range test so that NaN also gives 0. The upper bound is strict because
    // one is added afterwards: 2147483646 still yields a valid int32_t. A length of 99 gives 100
    // pixels, and a length of 0 gives 1.
    if (!(rounded >= 0.0 && rounded < 2147483647.0)) return 0;
    return truncToInt32(rounded) + 1;
}

}  // namespace

bool quadMap(const float* corners, int32_t width, int32_t height, QuadMap& map) {
    double x[4];
    double y[4];
    for (int32_t k = 0; k < 4; ++k) {
        x[k] = corners[2 * k];
        y[k] = corners[2 * k + 1];
        if (!std::isfinite(x[k]) || !std::isfinite(y[k])) return false;
    }
    // The unit square onto the quadrilateral: (0,0) top-left, (1,0) top-right,
    // (1,1) bottom-right, (0,1) bottom-left.
    const double sumX = ((x[0] - x[1]) + x[2]) - x[3];
    const double sumY = ((y[0] - y[1]) + y[2]) - y[3];
    double a, b, d, e, g, h;
    // Both sums are zero exactly when the corners form a parallelogram, whose map is affine.
    if (sumX == 0.0 && sumY == 0.0) {
        a = x[1] - x[0];
        b = x[2] - x[1];
        d = y[1] - y[0];
        e = y[2] - y[1];
        g = 0.0;
        h = 0.0;
    } else {
        const double dx1 = x[1] - x[2];
        const double dx2 = x[3] - x[2];
        const double dy1 = y[1] - y[2];
        const double dy2 = y[3] - y[2];
        const double denominator = dx1 * dy2 - dx2 * dy1;
        // The two edges meeting at the bottom-right corner are parallel, so g and h have no
        // solution.
        if (denominator == 0.0) return false;
        // Corners (0,0), (4,0), (3,2), (1,2) give sumX -2, sumY 0 and denominator -4, hence g 0, h
        // 1, a 4, b 2, d 0, e 4. The square's (1,1) then maps to (6/2, 4/2) = (3,2), the
        // bottom-right corner.
        g = (sumX * dy2 - dx2 * sumY) / denominator;
        h = (dx1 * sumY - sumX * dy1) / denominator;
        a = (x[1] - x[0]) + g * x[1];
        b = (x[3] - x[0]) + h * x[3];
        d = (y[1] - y[0]) + g * y[1];
        e = (y[3] - y[0]) + h * y[3];
    }
    // Output columns 0 .. width - 1 span the square's 0..1 (a single column
    // stays at 0), likewise the rows.
    const double across = width > 1 ? double(width - 1) : 1.0;
    const double down = height > 1 ? double(height - 1) : 1.0;
    // Dividing by the spans lets warpRows use pixel indices directly. c and f stay undivided, so
    // output pixel (0,0) lands on the first corner.
    map = {a / across, b / down, x[0], d / across, e / down, y[0], g / across, h / down};
    return std::isfinite(map.a) && std::isfinite(map.b) && std::isfinite(map.d) &&
           std::isfinite(map.e) && std::isfinite(map.g) && std::isfinite(map.h);
}

void quadSize(const float* corners, int32_t& width, int32_t& height) {
    width = sizeOf(std::max(sideLength(corners, 0, 1), sideLength(corners, 3, 2)));
    height = sizeOf(std::max(sideLength(corners, 0, 3), sideLength(corners, 1, 2)));
}

int32_t warpQuad(Pixwell* image, const float* corners, int32_t width, int32_t height,
                 int32_t method, int32_t fillValue) {
    if (image == nullptr || corners == nullptr || image->pixelCount == 0 || width < 0 ||
        height < 0 || method < PIXWELL_NEAREST || method > PIXWELL_CUBIC || fillValue < 0 ||
        fillValue > 255) {
        return E_INVALIDARG;
    }
    for (int32_t k = 0; k < 8; ++k) {
        if (!std::isfinite(corners[k])) return E_INVALIDARG;
    }
    int32_t fromWidth = 0;
    int32_t fromHeight = 0;
    quadSize(corners, fromWidth, fromHeight);
    if (width == 0) width = fromWidth;
    if (height == 0) height = fromHeight;
    // A size still 0 here means the measured side was too long for an int32_t.
    if (width == 0 || height == 0) return E_INVALIDARG;
    QuadMap map{};
    if (!quadMap(corners, width, height, map)) return E_INVALIDARG;
    // Multiplied in 64 bits, since 65536 x 65536 would overflow 32. The limit also keeps the
    // int32_t cast of count at the end exact.
    const int64_t count = int64_t{width} * height;
    if (count > INT32_MAX) return E_OUTOFMEMORY;

    PlaneSet planes{};
    if (!obtainPlanes(*image, planeBytes(count, kNarrowSample), planes)) return E_OUTOFMEMORY;
    const int32_t channels = std::clamp(image->channelCount, 0, kPlaneCount);
    // The view points at the picture's present planes, so installPicture must wait until every row
    // has been sampled.
    const SourceView source{{image->planes[0], image->planes[1], image->planes[2]},
                            image->width,
                            image->height,
                            image->sampleSize};
    uint8_t* const target[kPlaneCount] = {static_cast<uint8_t*>(planes.planes[0]),
                                          static_cast<uint8_t*>(planes.planes[1]),
                                          static_cast<uint8_t*>(planes.planes[2])};
    // Channels not in use hold the fill, so nothing undefined is ever read.
    for (int32_t k = channels; k < kPlaneCount; ++k) std::fill_n(target[k], count, uint8_t(0));
    // Only the type of sample matters, as it selects how the source is read; the output is 8-bit
    // for every source type.
    visitSampleType(*image, [&](auto sample) {
        warpPlanes<decltype(sample)>(source, channels, map, method, fillValue, width, height,
                                     target);
    });
    installPicture(*image, planes, width, height, int32_t(count), kNarrowSample);
    return 0;
}

}  // namespace pixwell

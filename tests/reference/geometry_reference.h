// A plain, slow second reading of the geometric operations, written apart
// from the library's code and used only to cross-check it on random input.
// Every pixel and every channel is worked out on its own, straight from the
// rules, with no sharing and no shortcuts.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

// Models two operations that replace a picture: one cuts out, turns and scales a window, the other
// trims empty margins. The first works out the output size and a source origin, then maps each
// output pixel back into the source and asks sample for its value, channel by channel. Both build
// their result in a separate Picture and assign it last, so an error return leaves the input
// unchanged. Emptiness is judged by pixelCount, not by the plane sizes, so callers must keep it in
// step.
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);

struct Picture {
    int32_t channelCount = 3;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelCount = 0;
    std::vector<int32_t> planes[3];
};

// Toward zero; NaN and anything outside the 32-bit range become INT32_MIN.
inline int32_t trunc32(double z) {
    if (std::isnan(z) || z >= 2147483648.0 || z <= -2147483649.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(z);
}

// Keeps the low 32 bits, so 2147483648 becomes -2147483648. Callers widen to 64 bits before they
// add or subtract, because signed overflow is undefined.
inline int32_t wrap32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

inline double at(const std::vector<int32_t>& plane, int32_t width, int32_t x, int32_t y) {
    return static_cast<double>(plane[static_cast<size_t>(y) * width + x]);
}

inline int32_t byteClamp(int32_t v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return v;
}

// The curve passes through a, b and c at t = -1, 0 and 1. For 10, 20, 40 and t = 0.5, A is 1.25, B
// is 7.5 and the result 28.75.
inline double parabola(double a, double b, double c, double t) {
    double A = (((c + a) - (b + b)) * 0.5) * (t * t);
    double B = ((c - a) * 0.5) * t;
    return (A + B) + b;
}

// Runs from p1 at t = 0 to p2 at t = 1, with p0 and p3 shaping the slope; 10, 20, 40, 50 at t =
// 0.5 give 30. The differences p1 - p2 and p2 - p0 are passed in because the row pass wraps them
// to 32 bits while the column pass takes them in double precision.
inline double spline(double p0, double p1, double p2, double p3, double p1m2, double p2m0,
                     double t) {
    double E = (((p0 + p0) - p1 * 5) + p2 * 4) - p3;
    double F = ((p1m2 * 3 + p3) - p0) * t;
    return (((E + F) * t) + p2m0) * (t * 0.5) + p1;
}

// One channel of one position through kernel `method`; false when outside.
inline bool sample(int method, const std::vector<int32_t>& plane, int32_t W, int32_t H, double fx,
                   double fy, int32_t& out) {
    if (method == 0) {
        // Truncation goes toward zero, so positions down to just above -1.5 still read pixel 0.
        int32_t sx = trunc32(fx + 0.5), sy = trunc32(fy + 0.5);
        if (!(0 <= sx && sx <= static_cast<int64_t>(W) - 1 && 0 <= sy &&
              sy <= static_cast<int64_t>(H) - 1))
            return false;
        out = plane[static_cast<size_t>(sy) * W + sx];
        return true;
    }
    if (method == 1) {
        int32_t x0 = trunc32(fx), y0 = trunc32(fy);
        // The right and lower neighbours must exist, so a position exactly on the last column or
        // row is outside. One between -1 and 0 truncates to 0 and is accepted with a negative dx
        // or dy.
        if (!(static_cast<int64_t>(x0) < static_cast<int64_t>(W) - 1 &&
              static_cast<int64_t>(x0) + 1 > 0 &&
              static_cast<int64_t>(y0) < static_cast<int64_t>(H) - 1 &&
              static_cast<int64_t>(y0) + 1 > 0))
            return false;
        double dx = fx - x0, dy = fy - y0;
        double a = at(plane, W, x0, y0), b = at(plane, W, x0 + 1, y0);
        double d = at(plane, W, x0, y0 + 1), e = at(plane, W, x0 + 1, y0 + 1);
        double top = b * dx + a * (1.0 - dx);
        double bottom = e * dx + d * (1.0 - dx);
        out = trunc32((top * (1.0 - dy) + bottom * dy) + 0.5);
        return true;
    }
    if (method == 2) {
        int32_t cx = trunc32(fx + 0.5), cy = trunc32(fy + 0.5);
        // The nearest pixel needs a full ring of neighbours, so one on the picture's edge is
        // outside.
        if (!(0 < cx && static_cast<int64_t>(cx) < static_cast<int64_t>(W) - 1 && 0 < cy &&
              static_cast<int64_t>(cy) < static_cast<int64_t>(H) - 1))
            return false;
        double tx = fx - cx, ty = fy - cy;
        double r[3];
        for (int j = 0; j < 3; ++j) {
            int32_t y = cy - 1 + j;
            r[j] = parabola(at(plane, W, cx - 1, y), at(plane, W, cx, y), at(plane, W, cx + 1, y),
                            tx);
        }
        out = byteClamp(trunc32(parabola(r[0], r[1], r[2], ty)));
        return true;
    }
    if (method == 3) {
        // Floor keeps tx and ty from going negative. The samples run from ix - 1 to ix + 2, hence
        // the bounds 0 < ix < W - 2.
        int32_t ix = trunc32(std::floor(fx)), iy = trunc32(std::floor(fy));
        if (!(0 < ix && static_cast<int64_t>(ix) < static_cast<int64_t>(W) - 2 && 0 < iy &&
              static_cast<int64_t>(iy) < static_cast<int64_t>(H) - 2))
            return false;
        double tx = fx - ix, ty = fy - iy;
        double r[4];
        for (int j = 0; j < 4; ++j) {
            int32_t y = iy - 1 + j;
            int32_t q[4];
            for (int m = 0; m < 4; ++m) q[m] = plane[static_cast<size_t>(y) * W + (ix - 1 + m)];
            int32_t d12 = wrap32(static_cast<int64_t>(q[1]) - q[2]);
            int32_t d20 = wrap32(static_cast<int64_t>(q[2]) - q[0]);
            r[j] = spline(q[0], q[1], q[2], q[3], static_cast<double>(d12),
                          static_cast<double>(d20), tx);
        }
        out = byteClamp(trunc32(spline(r[0], r[1], r[2], r[3], r[1] - r[2], r[2] - r[0], ty)));
        return true;
    }
    return false;
}

// Resample, and with `fill` the turn with a fill value: uncovered positions
// take fill instead of 0.
inline int32_t resample(Picture& p, float centerX, float centerY, float windowWidth,
                        float windowHeight, float angle, float scale, int32_t method,
                        int32_t fill = 0) {
    if (fill < 0 || fill > 255) return kInvalidArg;
    if (scale == 0.0f) return kInvalidArg;
    if (p.pixelCount == 0) return kInvalidArg;
    for (float f : {centerX, centerY, windowWidth, windowHeight, angle, scale})
        if (!std::isfinite(f)) return kInvalidArg;

    double c = std::cos(static_cast<double>(angle));
    double s = std::sin(static_cast<double>(angle));
    int32_t W = p.width, H = p.height;
    int32_t X0 = trunc32(centerX), Y0 = trunc32(centerY);
    int32_t cornerX[2] = {wrap32(-static_cast<int64_t>(X0)),
                          wrap32(-static_cast<int64_t>(X0) + (W - 1))};
    int32_t cornerY[2] = {wrap32(-static_cast<int64_t>(Y0)),
                          wrap32(-static_cast<int64_t>(Y0) + (H - 1))};
    // Starting at 0 keeps the window's centre in the range even when it lies off the picture.
    double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            double x = cornerX[a], y = cornerY[b];
            double u = x * c + y * s;
            double v = x * (-s) + y * c;
            if (u > uMax) uMax = u;
            if (u < uMin) uMin = u;
            if (v > vMax) vMax = v;
            if (v < vMin) vMin = v;
        }
    }
    double ww = windowWidth, wh = windowHeight;
    // The window reaches half its size to each side and is cut to the picture. With 100 columns,
    // centre 50, width 60 and angle 0, u runs from -30 to 30; both ends count, so the output has
    // 61 columns at scale 1 and 122 at scale 2.
    double uLow = ww * (-0.5) > uMin ? ww * (-0.5) : uMin;
    double uHigh = ww * 0.5 < uMax ? ww * 0.5 : uMax;
    double vLow = wh * (-0.5) > vMin ? wh * (-0.5) : vMin;
    double vHigh = wh * 0.5 < vMax ? wh * 0.5 : vMax;

    float fw = static_cast<float>(uHigh - uLow + 1.0);
    fw = fw * scale;
    float fh = static_cast<float>(vHigh - vLow + 1.0);
    fh = fh * scale;
    int32_t newWidth = trunc32(fw), newHeight = trunc32(fh);
    // trunc32 gives INT32_MIN for a side too large for 32 bits, so that case ends here as an
    // invalid argument. Only a product of two valid sides can reach the out-of-memory return.
    if (newWidth < 0 || newHeight < 0) return kInvalidArg;
    int64_t count = static_cast<int64_t>(newWidth) * newHeight;
    if (count > INT32_MAX) return kOutOfMemory;

    double uMid = (uHigh + uLow) * 0.5, vMid = (vHigh + vLow) * 0.5;
    // Turns the middle of the cut range back into picture coordinates. It moves away from the
    // given centre when the picture cuts one side more than the other.
    float scx = static_cast<float>(uMid * c - vMid * s);
    scx = scx + centerX;
    float scy = static_cast<float>(uMid * s + vMid * c);
    scy = scy + centerY;

    // One output step covers 1 / scale source pixels, so scale 2 moves half a pixel at a time.
    double cs = c / static_cast<double>(scale), ss = s / static_cast<double>(scale);
    int32_t originX = wrap32(static_cast<int64_t>(trunc32(scx)) -
                             trunc32((newWidth * cs - newHeight * ss) * 0.5));
    int32_t originY = wrap32(static_cast<int64_t>(trunc32(scy)) -
                             trunc32((newWidth * ss + newHeight * cs) * 0.5));

    float d = scale - 1.0f;
    float a1 = d < 0 ? -d : d;
    float a2 = angle < 0 ? -angle : angle;
    float sum = a1 + a2;
    // A nearly unchanged scale and angle select a plain copy, whatever method was asked for: scale
    // 1.0005 with angle 0.0003 adds up to 0.0008.
    if (sum < 0.001f) method = -1;

    Picture out;
    out.channelCount = p.channelCount;
    out.width = newWidth;
    out.height = newHeight;
    out.pixelCount = static_cast<int32_t>(count);
    for (auto& plane : out.planes) plane.assign(static_cast<size_t>(count), fill);

    if (method == -1) {
        // The copy starts inside the picture and shrinks to what is there instead of padding with
        // fill. Its rows are packed at the reduced width, while pixelCount keeps the value set
        // above.
        int32_t x0 = originX > 0 ? originX : 0;
        int32_t y0 = originY > 0 ? originY : 0;
        if (out.height > H - y0) out.height = H - y0;
        if (out.width > W - x0) out.width = W - x0;
        if (out.height < 0) out.height = 0;
        if (out.width < 0) out.width = 0;
        for (int32_t r = 0; r < out.height; ++r)
            for (int32_t ch = 0; ch < p.channelCount; ++ch)
                for (int32_t x = 0; x < out.width; ++x)
                    out.planes[ch][static_cast<size_t>(r) * out.width + x] =
                        p.planes[ch][static_cast<size_t>(y0 + r) * W + x0 + x];
    } else if (method >= 0 && method <= 3) {
        for (int32_t i = 0; i < newHeight; ++i) {
            for (int32_t k = 0; k < newWidth; ++k) {
                // Positions come from the indices each time, not from repeated addition, so
                // rounding errors do not build up along a row.
                double fx = (k * cs + i * (-ss)) + originX;
                double fy = (k * ss + i * cs) + originY;
                for (int32_t ch = 0; ch < p.channelCount; ++ch) {
                    int32_t value = 0;
                    if (!sample(method, p.planes[ch], W, H, fx, fy, value)) value = fill;
                    out.planes[ch][static_cast<size_t>(i) * newWidth + k] = value;
                }
            }
        }
    }
    p = out;
    return 0;
}

// Running sum over the planes in use along `n` pixels; index(j) gives pixel j.
template <typename Index>
bool lineHasContent(const Picture& p, int32_t n, Index index) {
    // The scan stops at the first positive total, so later negative samples cannot cancel it.
    // Negative samples before that can: -5 followed by 5 gives 0, and the line counts as empty if
    // nothing else follows.
    int32_t sum = 0;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t ch = 0; ch < p.channelCount; ++ch)
            sum = wrap32(static_cast<int64_t>(sum) + p.planes[ch][index(j)]);
        if (sum > 0) break;
    }
    return sum != 0;
}

inline int32_t removeBlackMargin(Picture& p) {
    if (p.pixelCount == 0) return kInvalidArg;
    const int32_t W = p.width, H = p.height;
    auto col = [&](int32_t x) {
        return lineHasContent(p, H, [&](int32_t j) { return static_cast<size_t>(j) * W + x; });
    };
    auto row = [&](int32_t y) {
        return lineHasContent(p, W, [&](int32_t j) { return static_cast<size_t>(y) * W + j; });
    };
    int32_t left = -1, right = -1, top = -1, bottom = -1;
    for (int32_t x = 0; x < W && left < 0; ++x) if (col(x)) left = x;
    if (left < 0) return 0;
    for (int32_t x = W - 1; x >= 0 && right < 0; --x) if (col(x)) right = x;
    for (int32_t y = 0; y < H && top < 0; ++y) if (row(y)) top = y;
    // With negative samples a row can cancel to 0 although a column did not, so finding left does
    // not guarantee a top.
    if (top < 0) return 0;
    for (int32_t y = H - 1; y >= 0 && bottom < 0; --y) if (row(y)) bottom = y;

    // Cuts the width to a multiple of 4, odd k from the right and even k from the left: 10 columns
    // lose one on each side. A width of 3 shrinks to 0, giving an empty picture and still a return
    // of 0.
    for (int32_t k = (right - left + 1) % 4; k >= 1; --k) {
        if (k % 2) right -= 1; else left += 1;
    }
    for (int32_t k = (bottom - top + 1) % 4; k >= 1; --k) {
        if (k % 2) bottom -= 1; else top += 1;
    }
    Picture out;
    out.channelCount = p.channelCount;
    out.width = right - left + 1;
    out.height = bottom - top + 1;
    out.pixelCount = out.width * out.height;
    // Copies all three planes whatever channelCount says, so unused planes must be full size too
    // unless the result is empty.
    for (int k = 0; k < 3; ++k) {
        out.planes[k].assign(static_cast<size_t>(out.pixelCount), 0);
        for (int32_t y = 0; y < out.height; ++y)
            for (int32_t x = 0; x < out.width; ++x)
                out.planes[k][static_cast<size_t>(y) * out.width + x] =
                    p.planes[k][static_cast<size_t>(top + y) * W + (left + x)];
    }
    p = out;
    return 0;
}

}  // namespace reference

// A plain, slow reading of the sharpening filters and the sharpness measure,
// written apart from the library's code for randomised comparisons. It
// follows the rules step by step (running sums, column-by-column passes,
// one pixel at a time) and shares no code with the library.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

// Models two sharpening filters and a sharpness score on pictures that keep each channel in its
// own plane, row after row. Both sharpeners turn an amount into weights scaled by 1024, form a
// weighted sum modulo 2^32 and pass it through resultRule. The score takes another path: box finds
// the pixels under a turned window, energies runs two filters along their rows, and sharpness
// compares the totals. Planes in use must hold width * height samples, since at checks no bounds.
struct Picture {
    int32_t channelCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> planes[3];

    int32_t at(int32_t channel, int32_t x, int32_t y) const {
        return planes[channel][static_cast<size_t>(y) * width + x];
    }
    int32_t& at(int32_t channel, int32_t x, int32_t y) {
        return planes[channel][static_cast<size_t>(y) * width + x];
    }
};

// Toward zero; NaN and anything outside int32 give -2^31.
inline int32_t truncate(double value) {
    // NaN fails both comparisons, so it needs its own test. The lower bound lies one below -2^31
    // because -2147483648.5 still truncates into range.
    if (std::isnan(value) || value >= 2147483648.0 || value <= -2147483649.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(std::trunc(value));
}

// 32-bit two's-complement arithmetic, done on unsigned values.
inline uint32_t u(int32_t value) {
    return static_cast<uint32_t>(value);
}
inline int32_t s(uint32_t value) {
    return static_cast<int32_t>(value);
}

struct Weights {
    int32_t neighbor;
    int32_t center;
};

// The center weight is (amount * centerFactor + 1) * 1024, each step in
// single precision.
inline Weights weights(float amount, float centerFactor) {
    // Amount 0.5 with factor 4 gives 512 and 3072. A flat area of 100 then yields 3072 * 100 - 512
    // * 400 = 102400, which resultRule turns back into 100.
    float neighbor = amount * 1024.0f;
    float center = amount * centerFactor;
    center = center + 1.0f;
    center = center * 1024.0f;
    return {truncate(neighbor), truncate(center)};
}

inline Weights weights5(float amount) { return weights(amount, 4.0f); }
// The factor is 9 because the box sum in sharpen9 includes the pixel itself.
inline Weights weights9(float amount) { return weights(amount, 9.0f); }

// v >> 10 as floor division of the 32-bit value, clamped to 0..255.
inline int32_t resultRule(uint32_t weightedSum) {
    const int64_t v = s(weightedSum);
    int64_t r = v / 1024;
    if (v % 1024 != 0 && v < 0) {
        r -= 1;
    }
    if (r < 0) {
        return 0;
    }
    if (r > 255) {
        return 255;
    }
    return static_cast<int32_t>(r);
}

// Sets the outer frame to 0, so a picture under 3 pixels in either direction turns all 0. Amount 0
// returns early and keeps even the frame.
inline int32_t sharpen5(Picture& picture, float amount) {
    if (amount == 0.0f) {
        return 0;
    }
    const Weights w = weights5(amount);
    for (int32_t c = 0; c < picture.channelCount; ++c) {
        // The plane is cleared and rewritten below, so neighbours must come from this copy; the
        // live plane would mix in zeros and finished results.
        const Picture old = picture;
        std::vector<int32_t>& fresh = picture.planes[c];
        for (int32_t& value : fresh) {
            value = 0;
        }
        for (int32_t y = 1; y <= picture.height - 2; ++y) {
            for (int32_t x = 1; x <= picture.width - 2; ++x) {
                const int32_t p = old.at(c, x, y);
                const uint32_t s4 = u(old.at(c, x, y - 1)) + u(old.at(c, x, y + 1)) +
                                    u(old.at(c, x - 1, y)) + u(old.at(c, x + 1, y));
                const uint32_t v = u(w.center) * u(p) - u(w.neighbor) * s4;
                picture.at(c, x, y) = resultRule(v);
            }
        }
    }
    return 0;
}

// Needs no copy: the row sums of a plane are complete before any of its pixels change, and each
// pixel is read just before it is overwritten. Unlike sharpen5, this leaves the frame as it was.
inline int32_t sharpen9(Picture& picture, float amount) {
    if (amount == 0.0f) {
        return 0;
    }
    const Weights w = weights9(amount);
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    std::vector<uint32_t> rowSums(static_cast<size_t>(width) * (height > 0 ? height : 0));
    auto sumAt = [&](int32_t x, int32_t y) -> uint32_t& {
        return rowSums[static_cast<size_t>(y) * width + x];
    };
    for (int32_t c = 0; c < picture.channelCount; ++c) {
        if (width < 3 || height < 3) {
            continue;
        }
        for (int32_t y = 0; y < height; ++y) {
            uint32_t running = u(picture.at(c, 0, y)) + u(picture.at(c, 1, y)) +
                               u(picture.at(c, 2, y));
            sumAt(1, y) = running;
            for (int32_t x = 2; x <= width - 2; ++x) {
                // At x = 2 the sum gains column 3 and drops column 0. Wraparound does no harm, as
                // the result is only needed modulo 2^32.
                running = running + u(picture.at(c, x + 1, y)) - u(picture.at(c, x - 2, y));
                sumAt(x, y) = running;
            }
        }
        for (int32_t x = 1; x <= width - 2; ++x) {
            uint32_t box = sumAt(x, 0) + sumAt(x, 1) + sumAt(x, 2);
            for (int32_t y = 1; y <= height - 2; ++y) {
                const int32_t p = picture.at(c, x, y);
                const uint32_t v = u(w.center) * u(p) - u(w.neighbor) * box;
                picture.at(c, x, y) = resultRule(v);
                // On the last interior row, y + 2 would lie past the plane.
                if (y != height - 2) {
                    box = box + sumAt(x, y + 2) - sumAt(x, y - 1);
                }
            }
        }
    }
    return 0;
}

// Half of a symmetric 31-tap filter: entries 0 to 14 each weigh two samples equally far from the
// middle, entry 15 the middle one. Counted so, these taps add up to about 0.02 and those of kLow
// to about 1.
inline const float kBand[16] = {0.0035f,  0.0032f,  0.0015f,  -0.0017f, -0.0034f, 0.0f,
                                0.0072f,  0.0073f,  -0.0137f, -0.0569f, -0.1002f, -0.1061f,
                                -0.0495f, 0.0568f,  0.1611f,  0.2045f};
inline const float kLow[16] = {-0.0017f, -0.0020f, -0.0024f, -0.0027f, -0.0021f, 0.0f,
                               0.0044f,  0.0117f,  0.0221f,  0.0351f,  0.0500f,  0.0655f,
                               0.0799f,  0.0917f,  0.0994f,  0.1021f};

struct Box {
    int32_t x0, x1, y0, y1;
};

// Takes the upright rectangle around the window turned by angle (radians), with inclusive bounds
// cut to the picture. A 100 by 40 window at angle 0 around (60, 50) spans x 10 to 110; a picture
// width of 100 cuts x1 to 99. A NaN centre makes the high bound INT32_MIN, so the box is empty.
inline Box box(int32_t width, int32_t height, float centerX, float centerY, float windowWidth,
               float windowHeight, float angle) {
    const double angleWide = angle;
    const float c = static_cast<float>(std::abs(std::cos(angleWide)));
    const float sn = static_cast<float>(std::abs(std::sin(angleWide)));
    float halfX = c * windowWidth;
    halfX = halfX + sn * windowHeight;
    halfX = halfX * 0.5f;
    float halfY = sn * windowWidth;
    halfY = halfY + c * windowHeight;
    halfY = halfY * 0.5f;
    Box b;
    const float left = centerX - halfX;
    const float right = centerX + halfX;
    const float top = centerY - halfY;
    const float bottom = centerY + halfY;
    b.x0 = truncate(left);
    if (b.x0 < 0) b.x0 = 0;
    b.x1 = truncate(right);
    if (b.x1 >= width) b.x1 = width - 1;
    b.y0 = truncate(top);
    if (b.y0 < 0) b.y0 = 0;
    b.y1 = truncate(bottom);
    if (b.y1 >= height) b.y1 = height - 1;
    return b;
}

struct Energies {
    double band = 0.0;
    double low = 0.0;
    int64_t rows = 0;
    int64_t columns = 0;
};

inline float filterOutput(const float* taps, const std::vector<int32_t>& row, int64_t j) {
    float pairs[15];
    for (int i = 0; i < 15; ++i) {
        pairs[i] = static_cast<float>(s(u(row[j + i]) + u(row[j + 30 - i])));
    }
    float acc = taps[0] * pairs[0];
    // Single-precision sums depend on their order: pairs go from the outermost inwards, and the
    // middle sample is added last.
    for (int i = 1; i <= 14; ++i) {
        const float product = taps[i] * pairs[i];
        acc = acc + product;
    }
    const float center = taps[15] * static_cast<float>(row[j + 15]);
    return center + acc;
}

// The two energies of the box (zero when it is empty).
inline Energies energies(const Picture& picture, const Box& b) {
    Energies e;
    e.columns = static_cast<int64_t>(b.x1) - b.x0 + 1;
    e.rows = static_cast<int64_t>(b.y1) - b.y0 + 1;
    if (e.rows < 1 || e.columns < 31) {
        return e;
    }
    const int64_t n = e.columns;
    std::vector<int32_t> row(n);
    for (int32_t y = b.y0; y <= b.y1; ++y) {
        uint32_t total = 0;
        for (int32_t x = b.x0; x <= b.x1; ++x) {
            uint32_t v = 0;
            for (int32_t c = 0; c < picture.channelCount; ++c) {
                v += u(picture.at(c, x, y));
            }
            row[x - b.x0] = s(v);
            total += v;
        }
        // Subtracting the row's mean keeps plain brightness out of both energies. The division
        // truncates toward zero.
        const int32_t mean = static_cast<int32_t>(static_cast<int64_t>(s(total)) / n);
        for (int64_t i = 0; i < n; ++i) {
            row[i] = s(u(row[i]) - u(mean));
        }
        for (int64_t j = 0; j + 30 < n; ++j) {
            const float band = filterOutput(kBand, row, j);
            const float bandSquare = band * band;
            e.band += static_cast<double>(bandSquare);
            const float low = filterOutput(kLow, row, j);
            const float lowSquare = low * low;
            e.low += static_cast<double>(lowSquare);
        }
    }
    return e;
}

inline double limit(const Energies& e) {
    return static_cast<double>(e.rows) * (static_cast<double>(e.columns - 30) * 500.0);
}

inline int32_t sharpness(const Picture& picture, float centerX, float centerY, float windowWidth,
                         float windowHeight, float angle) {
    const Box b = box(picture.width, picture.height, centerX, centerY, windowWidth,
                      windowHeight, angle);
    const Energies e = energies(picture, b);
    if (e.rows < 1 || e.columns < 31) {
        return 0;
    }
    // The limit is 500 per filter position: 10 rows of 130 columns need more than 10 * 100 * 500 =
    // 500000. It is at least 500 here, so the division below never meets zero.
    if (!(e.low > limit(e))) {
        return 0;
    }
    const double ratio = e.band / e.low;
    return truncate(std::sqrt(ratio) * 10000.0);
}

}  // namespace reference

// Counting dark pixels along the lines of a picture: the row kernels of the
// tolerant border search. A pixel is dark when the sum of its values over
// the channels in use, each first clamped to 0..255, is below `limit`
// (the threshold times the channel count).
#pragma once

#include <cstdint>

namespace pixwell {

// The first channelCount (1..3) planes, each pointing at the same pixel.
struct DarkRowSource {
    const int32_t* planes[3];
    int32_t channelCount;
    int32_t limit;
};

// The number of dark pixels among the `count` pixels from the planes' start.
int32_t countDarkPixels(const DarkRowSource& row, int32_t count);
// counts[i] += 1 for each dark pixel i of the `count` pixels.
void addDarkPixels(const DarkRowSource& row, int32_t count, int32_t* counts);

#if PIXWELL_HAVE_X86_VARIANTS
int32_t countDarkPixelsSse2(const DarkRowSource& row, int32_t count);
void addDarkPixelsSse2(const DarkRowSource& row, int32_t count, int32_t* counts);
int32_t countDarkPixelsAvx2(const DarkRowSource& row, int32_t count);
void addDarkPixelsAvx2(const DarkRowSource& row, int32_t count, int32_t* counts);
#endif

// The clamped sum the rule compares, for one pixel.
inline int32_t clampedLevel(int32_t value) {
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

inline bool isDarkPixel(const DarkRowSource& row, int32_t index) {
    int32_t sum = 0;
    for (int32_t channel = 0; channel < row.channelCount; ++channel) {
        sum += clampedLevel(row.planes[channel][index]);
    }
    return sum < row.limit;
}

}  // namespace pixwell

// Counting dark pixels along the lines of a picture: the row kernels of the
// tolerant border search. A pixel is dark when the sum of its values over
// the channels in use, each first clamped to 0..255, is below `limit`
// (the threshold times the channel count).
#pragma once

#include <cstdint>

namespace pixwell {

// The first channelCount (1..3) planes, each pointing at the same pixel, in
// the picture's storage form.
template <typename Sample>
struct DarkRows {
    const Sample* planes[3];
    int32_t channelCount;
    int32_t limit;
};
using DarkRowSource = DarkRows<int32_t>;
// Narrow planes: the values are 0..255 already, so nothing is clamped.
using DarkByteRowSource = DarkRows<uint8_t>;

// The number of dark pixels among the `count` pixels from the planes' start.
int32_t countDarkPixels(const DarkRowSource& row, int32_t count);
// counts[i] += 1 for each dark pixel i of the `count` pixels.
void addDarkPixels(const DarkRowSource& row, int32_t count, int32_t* counts);
// The same for narrow planes.
int32_t countDarkBytes(const DarkByteRowSource& row, int32_t count);
void addDarkBytes(const DarkByteRowSource& row, int32_t count, int32_t* counts);

#if PIXWELL_HAVE_X86_VARIANTS
int32_t countDarkPixelsSse2(const DarkRowSource& row, int32_t count);
void addDarkPixelsSse2(const DarkRowSource& row, int32_t count, int32_t* counts);
int32_t countDarkPixelsAvx2(const DarkRowSource& row, int32_t count);
void addDarkPixelsAvx2(const DarkRowSource& row, int32_t count, int32_t* counts);
int32_t countDarkBytesSse2(const DarkByteRowSource& row, int32_t count);
void addDarkBytesSse2(const DarkByteRowSource& row, int32_t count, int32_t* counts);
int32_t countDarkBytesAvx2(const DarkByteRowSource& row, int32_t count);
void addDarkBytesAvx2(const DarkByteRowSource& row, int32_t count, int32_t* counts);
#endif

// The clamped sum the rule compares, for one pixel.
inline int32_t clampedLevel(int32_t value) {
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

template <typename Sample>
inline bool isDarkPixel(const DarkRows<Sample>& row, int32_t index) {
    int32_t sum = 0;
    for (int32_t channel = 0; channel < row.channelCount; ++channel) {
        sum += clampedLevel(row.planes[channel][index]);
    }
    return sum < row.limit;
}

// The rows `by` pixels further on.
template <typename Sample>
inline DarkRows<Sample> advancedRows(const DarkRows<Sample>& row, int32_t by) {
    DarkRows<Sample> rest = row;
    for (int32_t channel = 0; channel < row.channelCount; ++channel) {
        rest.planes[channel] += by;
    }
    return rest;
}

}  // namespace pixwell

// Dark pixels along the lines of a picture: the rule the row kernels of the
// tolerant border search (border/kernels.h) apply. A pixel is dark when the
// sum of its values over the channels in use, each first clamped to 0..255,
// is below `limit` (the threshold times the channel count).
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

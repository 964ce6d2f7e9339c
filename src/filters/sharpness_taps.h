// Halves of the two symmetric 31-tap filters of the sharpness measure:
// taps i and 30 - i share entry i (i = 0 .. 14); entry 15 is the center.
// The low-pass taps add up to about 1 (half response near 0.05 cycles per
// pixel); the band-pass taps add up to nearly 0 and peak near 0.1.
#pragma once

namespace pixwell {

constexpr int kSharpnessTapCount = 31;
constexpr int kSharpnessHalfTaps = 16;
constexpr int kSharpnessCenter = 15;

constexpr float kBandPassTaps[kSharpnessHalfTaps] = {
    0.0035f,  0.0032f,  0.0015f,  -0.0017f, -0.0034f, 0.0f,    0.0072f, 0.0073f,
    -0.0137f, -0.0569f, -0.1002f, -0.1061f, -0.0495f, 0.0568f, 0.1611f, 0.2045f,
};

constexpr float kLowPassTaps[kSharpnessHalfTaps] = {
    -0.0017f, -0.0020f, -0.0024f, -0.0027f, -0.0021f, 0.0f,    0.0044f, 0.0117f,
    0.0221f,  0.0351f,  0.0500f,  0.0655f,  0.0799f,  0.0917f, 0.0994f, 0.1021f,
};

}  // namespace pixwell

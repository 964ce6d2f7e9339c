// The library's image object as a picture of the plain geometry reading.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "image/image.h"
#include "reference/geometry_reference.h"
#include "support/plane_access.h"
#include "support/plane_form.h"

namespace support {

inline reference::Picture toReference(const Pixwell& image) {
    reference::Picture picture;
    picture.channelCount = image.channelCount;
    picture.width = image.width;
    picture.height = image.height;
    picture.pixelCount = image.pixelCount;
    for (int k = 0; k < 3; ++k) {
        picture.planes[k] = support::planeValues(image, k);
    }
    return picture;
}

// Whether the method that runs clamps to 0..255 (quadratic and cubic, unless
// the call is close enough to the identity to become the window copy).
inline bool resampleClamps(int32_t method, float angle, float scale) {
    const bool nearIdentity = std::fabs(scale - 1.0f) + std::fabs(angle) < 0.001f;
    return !nearIdentity && (method == PIXWELL_QUADRATIC || method == PIXWELL_CUBIC);
}

// The storage form (sampleSize) of the resampler's output: the clamping
// kernels always write bytes; from a narrow source every method writes bytes
// unless a value of the channels in use lies outside 0..255 (bilinear's
// extrapolation at the border), then 16-bit values; from a 16-bit source
// bilinear writes wide planes and the copying methods 16-bit ones; a wide
// source gives a wide output.
inline int32_t resampleOutputForm(int32_t sourceForm, int32_t method, float angle, float scale,
                                  const reference::Picture& expected, int channels) {
    if (resampleClamps(method, angle, scale)) {
        return pixwell::kNarrowSample;
    }
    const bool nearIdentity = std::fabs(scale - 1.0f) + std::fabs(angle) < 0.001f;
    if (sourceForm == pixwell::kMidSample) {
        return method == PIXWELL_BILINEAR && !nearIdentity ? pixwell::kWideSample
                                                           : pixwell::kMidSample;
    }
    if (sourceForm != pixwell::kNarrowSample) {
        return pixwell::kWideSample;
    }
    const size_t count = static_cast<size_t>(expected.width) * expected.height;
    for (int k = 0; k < channels; ++k) {
        for (size_t n = 0; n < count; ++n) {
            if (expected.planes[k][n] < 0 || expected.planes[k][n] > 255) {
                return pixwell::kMidSample;
            }
        }
    }
    return pixwell::kNarrowSample;
}

inline std::string sourceFormName(const testing::TestParamInfo<PlaneForm>& info) {
    return std::string(formName(info.param)) + "Source";
}

}  // namespace support

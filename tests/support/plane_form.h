// The storage forms of an image object's planes, as a test parameter: a
// suite runs on wide planes and on the same values narrowed (bytes) or in
// the 16-bit form.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "image/image.h"

namespace support {

enum class PlaneForm { wide, narrow, mid };

inline const char* formName(PlaneForm form) {
    return form == PlaneForm::narrow ? "Narrow" : form == PlaneForm::mid ? "Mid" : "Wide";
}

inline int32_t sampleSizeOf(PlaneForm form) {
    return form == PlaneForm::narrow ? pixwell::kNarrowSample
           : form == PlaneForm::mid  ? pixwell::kMidSample
                                     : pixwell::kWideSample;
}

inline void PrintTo(PlaneForm form, std::ostream* stream) { *stream << formName(form); }

inline const auto kBothForms = ::testing::Values(PlaneForm::wide, PlaneForm::narrow);
inline const auto kAllForms =
    ::testing::Values(PlaneForm::wide, PlaneForm::narrow, PlaneForm::mid);

// Rewrites the picture in `form`: false when a value does not fit it
// (0..255 for narrow, 16 bits for mid).
inline bool putInForm(Pixwell& image, PlaneForm form) {
    switch (form) {
        case PlaneForm::narrow: return pixwell::narrowPicture(image);
        case PlaneForm::mid: return pixwell::midPicture(image);
        default: return pixwell::widenPicture(image);
    }
}

}  // namespace support

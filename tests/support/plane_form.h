// The two storage forms of an image object's planes, as a test parameter:
// a suite runs once on wide planes and once on the same values narrowed.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "image/image.h"

namespace support {

enum class PlaneForm { wide, narrow };

inline const char* formName(PlaneForm form) {
    return form == PlaneForm::narrow ? "Narrow" : "Wide";
}

inline void PrintTo(PlaneForm form, std::ostream* stream) { *stream << formName(form); }

inline const auto kBothForms = ::testing::Values(PlaneForm::wide, PlaneForm::narrow);

// Rewrites the picture in `form`: false when it is narrow and a value lies
// outside 0..255.
inline bool putInForm(Pixwell& image, PlaneForm form) {
    return form == PlaneForm::narrow ? pixwell::narrowPicture(image)
                                     : pixwell::widenPicture(image);
}

}  // namespace support

// Loading writes the narrow form; the operations that read both forms are
// measured on wide planes too, rewritten through the internal hook after
// the load (outside the timed part).
#pragma once

#include "image/image.h"
#include "image_object.h"

namespace bench {

// Storage form of the planes our side works on.
enum class PlaneForm { wide, narrow };

inline const char* planeFormName(PlaneForm form) {
    return form == PlaneForm::narrow ? "narrow" : "wide";
}

inline void load(Pixwell* image, const Picture& picture, PlaneForm form) {
    load(image, picture);
    if (form == PlaneForm::narrow) {
        pixwell::narrowPicture(*image);
    } else {
        pixwell::widenPicture(*image);
    }
}

}  // namespace bench

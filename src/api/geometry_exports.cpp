// Exported entry points of the geometric operations: each is one call.
#include "PixwellAPI.h"
#include "geometry/remove_black_margin.h"
#include "geometry/resample.h"

extern "C" {

int32_t PIXWELL_CALL Resample(Pixwell* image, float centerX, float centerY, float windowWidth,
                              float windowHeight, float angle, float scale, int32_t method) {
    return pixwell::resample(*image, centerX, centerY, windowWidth, windowHeight, angle, scale,
                             method);
}

int32_t PIXWELL_CALL RemoveBlackMargin(Pixwell* image) {
    return pixwell::removeBlackMargin(*image);
}

}  // extern "C"

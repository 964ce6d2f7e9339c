// Exported entry points of the filters and the measure: each is one call.
#include "PixwellAPI.h"
#include "filters/sharpen.h"
#include "filters/sharpness.h"

extern "C" {

int32_t PIXWELL_CALL Sharpen5(Pixwell* image, float amount) {
    return pixwell::sharpen5(*image, amount);
}

int32_t PIXWELL_CALL Sharpen9(Pixwell* image, float amount) {
    return pixwell::sharpen9(*image, amount);
}

int32_t PIXWELL_CALL GetSharpness(Pixwell* image, float centerX, float centerY,
                                  float windowWidth, float windowHeight, float angle,
                                  int32_t* sharpness) {
    return pixwell::getSharpness(*image, centerX, centerY, windowWidth, windowHeight, angle,
                                 sharpness);
}

}  // extern "C"

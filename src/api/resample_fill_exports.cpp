// Exported entry point of the turn with a fill value: one call.
#include "PixwellAPI.h"
#include "geometry/resample.h"

extern "C" {

int32_t PIXWELL_CALL ResampleFill(Pixwell* image, float centerX, float centerY,
                                  float windowWidth, float windowHeight, float angle, float scale,
                                  int32_t method, int32_t fillValue) {
    return pixwell::resampleFill(image, centerX, centerY, windowWidth, windowHeight, angle,
                                 scale, method, fillValue);
}

}  // extern "C"

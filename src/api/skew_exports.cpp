// Exported entry point of the skew measure: one call.
#include "PixwellAPI.h"
#include "skew/skew.h"

extern "C" {

int32_t PIXWELL_CALL MeasureSkew(Pixwell* image, float maxAngle, float* angle,
                                 int32_t* confidence) {
    return pixwell::measureSkew(image, maxAngle, angle, confidence);
}

}  // extern "C"

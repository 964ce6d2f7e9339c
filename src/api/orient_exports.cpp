// Exported entry point of the orientation measure: one call.
#include "PixwellAPI.h"
#include "orient/orient.h"

extern "C" {

int32_t PIXWELL_CALL MeasureOrientation(Pixwell* image, int32_t* turn, int32_t* confidence) {
    return pixwell::measureOrientation(image, turn, confidence);
}

}  // extern "C"

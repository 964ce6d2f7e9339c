// Exported entry points of the photo operations: one call each.
#include "PixwellAPI.h"
#include "page/page.h"

extern "C" {

int32_t PIXWELL_CALL FindPageQuad(Pixwell* image, int32_t* corners, int32_t* confidence) {
    return pixwell::findPageQuad(image, corners, confidence);
}

int32_t PIXWELL_CALL WarpQuad(Pixwell* image, const float* corners, int32_t width,
                              int32_t height, int32_t method, int32_t fillValue) {
    return pixwell::warpQuad(image, corners, width, height, method, fillValue);
}

}  // extern "C"

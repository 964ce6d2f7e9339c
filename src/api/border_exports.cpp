// Exported entry points of the tolerant border search: each is one call.
#include "PixwellAPI.h"
#include "border/dark_margin.h"

extern "C" {

int32_t PIXWELL_CALL FindContentBox(Pixwell* image, int32_t threshold, int32_t* left,
                                    int32_t* top, int32_t* width, int32_t* height) {
    return pixwell::queryDarkMarginBox(image, threshold, left, top, width, height);
}

int32_t PIXWELL_CALL RemoveDarkMargin(Pixwell* image, int32_t threshold) {
    return pixwell::removeDarkMargin(image, threshold);
}

}  // extern "C"

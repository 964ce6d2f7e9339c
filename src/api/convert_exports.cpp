// Exported entry points of the bit-depth conversions: each is one call.
#include "PixwellAPI.h"
#include "convert/convert.h"

extern "C" {

// Passes caller-described pixel buffers to the depth conversions and returns their pointers
// untouched, with no state kept between calls and no argument checked at this level.
uint8_t* PIXWELL_CALL ConvertBmp24bpp_to_8bpp(int32_t width, int32_t height, int32_t stride,
                                              int32_t bytesPerPixel, const uint8_t* pixels) {
    return pixwell::convert24bppTo8bpp(width, height, stride, bytesPerPixel, pixels);
}

// Here pixels is not const, unlike in the two 24bpp conversions, so the signature does not promise
// callers an unchanged source buffer.
uint8_t* PIXWELL_CALL ConvertBmp8bpp_to_1bpp(int32_t width, int32_t height, int32_t stride,
                                             int32_t bytesPerPixel, uint8_t* pixels) {
    return pixwell::convert8bppTo1bpp(width, height, stride, bytesPerPixel, pixels);
}

uint8_t* PIXWELL_CALL ConvertBmp24bpp_to_1bpp(int32_t width, int32_t height, int32_t stride,
                                              int32_t bytesPerPixel, const uint8_t* pixels) {
    return pixwell::convert24bppTo1bpp(width, height, stride, bytesPerPixel, pixels);
}

}  // extern "C"

// Exported entry points of the threshold binarizations: each is one call.
#include "PixwellAPI.h"
#include "binarize/binarize.h"

extern "C" {

// Hands a raw pixel buffer, described by its size, stride and bytesPerPixel instead of a Pixwell
// object, to the thresholding code in the pixwell namespace. Arguments go through unchanged and
// the resulting pointer comes back as it is, so neither function checks a range or a null itself.
uint8_t* PIXWELL_CALL BinarizeBmp8bpp_to_1bpp(int32_t width, int32_t height, int32_t stride,
                                              int32_t bytesPerPixel, const uint8_t* pixels,
                                              int32_t method, int32_t threshold, int32_t window,
                                              float strength) {
    return pixwell::binarize8bppTo1bpp(width, height, stride, bytesPerPixel, pixels, method,
                                       threshold, window, strength);
}

uint8_t* PIXWELL_CALL BinarizeBmp24bpp_to_1bpp(int32_t width, int32_t height, int32_t stride,
                                               int32_t bytesPerPixel, const uint8_t* pixels,
                                               int32_t method, int32_t threshold, int32_t window,
                                               float strength) {
    // Width, height, stride, bytesPerPixel, method, threshold and window share one type, so
    // swapped arguments would still compile.
    return pixwell::binarize24bppTo1bpp(width, height, stride, bytesPerPixel, pixels, method,
                                        threshold, window, strength);
}

}  // extern "C"

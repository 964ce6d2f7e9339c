// Exported entry points of the image object: each is one call.
#include "PixwellAPI.h"
#include "image/image.h"

extern "C" {

// The returned pointer is the handle the other calls here take; DestroyPixwell ends its use.
Pixwell* PIXWELL_CALL CreatePixwell(void) {
    return pixwell::createPixwell();
}

void PIXWELL_CALL DestroyPixwell(Pixwell* image) {
    pixwell::destroyPixwell(image);
}

// image must not be null: it is dereferenced here, before pixwell::setBitmap runs. The same holds
// for the three getters below.
int32_t PIXWELL_CALL SetBitmap(Pixwell* image, int32_t width, int32_t height, int32_t stride,
                               int32_t bytesPerPixel, const uint8_t* pixels) {
    return pixwell::setBitmap(*image, width, height, stride, bytesPerPixel, pixels);
}

// bytesPerPixel is part of the exported signature but is not forwarded, so its value has no effect
// on the result.
int32_t PIXWELL_CALL GetBitmap(Pixwell* image, int32_t* widthOut, int32_t* heightOut,
                               int32_t stride, int32_t /*bytesPerPixel*/, uint8_t* pixels) {
    return pixwell::getBitmap(*image, widthOut, heightOut, stride, pixels);
}

int32_t PIXWELL_CALL GetBitmapInfo(Pixwell* image, int32_t* widthOut, int32_t* heightOut) {
    return pixwell::getBitmapInfo(*image, widthOut, heightOut);
}

int32_t PIXWELL_CALL GetBitmapInfoDpi(Pixwell* image, int32_t* dpiXOut, int32_t* dpiYOut) {
    return pixwell::getBitmapInfoDpi(*image, dpiXOut, dpiYOut);
}

}  // extern "C"

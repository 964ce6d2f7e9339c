// Exported entry points of the BMP reader and writer: each is one call.
#include "PixwellAPI.h"
#include "image/bmp.h"

extern "C" {

int32_t PIXWELL_CALL SetBitmapImage(Pixwell* image, const uint8_t* bmpData, int32_t bmpSize) {
    return pixwell::setBitmapImage(*image, bmpData, bmpSize);
}

int32_t PIXWELL_CALL GetBitmapImage(Pixwell* image, uint32_t* bmpBufferSize,
                                    uint8_t* bmpBuffer) {
    return pixwell::getBitmapImage(*image, bmpBufferSize, bmpBuffer);
}

}  // extern "C"

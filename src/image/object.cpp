/*
 * Creates an image object in its empty state, frees it together with its planes and spares, and
 * reports its size and resolution.
 */
#include "common/alloc.h"
#include "image/image.h"

namespace pixwell {

Pixwell* createPixwell() {
    // No constructor runs on this memory, so every field has to be assigned below before the
    // object is returned.
    auto* image = static_cast<Pixwell*>(allocateBytes(sizeof(Pixwell)));
    if (image == nullptr) {
        return nullptr;
    }
    image->channelCount = 3;
    for (int k = 0; k < kPlaneCount; ++k) {
        image->planes[k] = nullptr;
        image->planeCapacity[k] = 0;
    }
    image->width = 0;
    image->height = 0;
    image->pixelCount = 0;
    // No resolution is known until a BMP file states one.
    image->dpiX = 0;
    image->dpiY = 0;
    image->resolutionScale = 1.0f;
    image->sampleSize = kWideSample;
    for (int k = 0; k < kPlaneCount; ++k) {
        image->sparePlanes[k] = nullptr;
        image->spareCapacity[k] = 0;
    }
    return image;
}

void destroyPixwell(Pixwell* image) {
    if (image == nullptr) {
        return;
    }
    // Planes and spares are reached only through the object, so they go before it.
    releasePlanes(*image);
    releaseSpares(*image);
    releaseBytes(image);
}

int32_t getBitmapInfo(const Pixwell& image, int32_t* widthOut, int32_t* heightOut) {
    if (widthOut != nullptr) {
        *widthOut = image.width;
    }
    if (heightOut != nullptr) {
        *heightOut = image.height;
    }
    return 0;
}

// Unlike getBitmapInfo, both pointers are written unconditionally, so neither may be null.
int32_t getBitmapInfoDpi(const Pixwell& image, int32_t* dpiXOut, int32_t* dpiYOut) {
    *dpiXOut = image.dpiX;
    *dpiYOut = image.dpiY;
    return 0;
}

}  // namespace pixwell

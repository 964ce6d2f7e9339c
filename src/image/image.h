// The image object and the operations on it that other subsystems share.
#pragma once

#include <cstdint>

#include "PixwellAPI.h"

// The layout the whole library works on. Plane k holds channel k, row
// after row, `width` values per row; pixel (x, y) is element y * width + x.
// Whenever pixelCount > 0 all three planes exist with pixelCount values.
struct Pixwell {
    int32_t channelCount;
    int32_t* planes[3];
    int32_t width;
    int32_t height;
    int32_t pixelCount;
    int32_t dpiX;
    int32_t dpiY;
    float resolutionScale;
};

namespace pixwell {

constexpr int kPlaneCount = 3;

// All three planes of `count` values, or none: on failure whatever was
// obtained is released and every entry of `planes` is null.
bool allocatePlanes(uint64_t count, int32_t* planes[kPlaneCount]);
void releasePlanes(int32_t* planes[kPlaneCount]);

// Installs a new picture: `newPlanes` become the object's planes and
// width, height and pixelCount its size, together, so the invariant above
// holds after every operation that replaces the picture. Each plane the
// object held that is not one of the new ones is released; a plane may
// stay, or move to another channel. pixelCount is 0 with null planes, or
// every plane holds at least pixelCount values.
void installPicture(Pixwell& image, int32_t* const newPlanes[kPlaneCount], int32_t width,
                    int32_t height, int32_t pixelCount);

Pixwell* createPixwell();
void destroyPixwell(Pixwell* image);
int32_t setBitmap(Pixwell& image, int32_t width, int32_t height, int32_t stride,
                  int32_t bytesPerPixel, const uint8_t* pixels);
int32_t getBitmap(const Pixwell& image, int32_t* widthOut, int32_t* heightOut, int32_t stride,
                  uint8_t* pixels);
int32_t getBitmapInfo(const Pixwell& image, int32_t* widthOut, int32_t* heightOut);
int32_t getBitmapInfoDpi(const Pixwell& image, int32_t* dpiXOut, int32_t* dpiYOut);

// Packs the picture's rows, channelCount bytes per pixel (low 8 bits of each
// plane value, byte k from plane channelCount - 1 - k), at `stride`.
void storePackedRows(const Pixwell& image, int64_t stride, uint8_t* pixels);

}  // namespace pixwell

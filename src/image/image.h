// The image object and the operations on it that other subsystems share.
#pragma once

#include <cstdint>

#include "PixwellAPI.h"

// The layout the whole library works on. Plane k holds channel k, row
// after row, `width` values per row; pixel (x, y) is element y * width + x.
// Whenever pixelCount > 0 all three planes exist with pixelCount values.
// The planes of the picture an operation replaced are kept as spares (each
// holding at least spareCount values) for the next picture of the same pixel
// count: memory that has been written once costs nothing to write again,
// fresh memory costs a page fault per page. They are released whenever
// planes of another count are needed, when the object holds no picture, and
// with the object; they never hold anything that is read.
struct Pixwell {
    int32_t channelCount;
    int32_t* planes[3];
    int32_t width;
    int32_t height;
    int32_t pixelCount;
    int32_t dpiX;
    int32_t dpiY;
    float resolutionScale;
    int32_t* sparePlanes[3];
    int32_t spareCount;
};

namespace pixwell {

constexpr int kPlaneCount = 3;

void releasePlanes(int32_t* planes[kPlaneCount]);

// A plane of `count` values for a new picture of the object: a spare when
// the spares hold that count, otherwise new memory, for which the spares
// (of another count) are released first, so that the object never holds
// more than its picture and the new one. Null when memory runs out.
struct ObtainedPlane {
    int32_t* plane;
    bool spare;  // taken from the spares
};
ObtainedPlane obtainPlane(Pixwell& image, int32_t count);
// Undoes obtainPlane for a plane that was not installed (the call failed
// later): a spare goes back among the spares, new memory is released.
void returnPlane(Pixwell& image, const ObtainedPlane& obtained, int32_t count);
// All three planes through obtainPlane, or none (the ones obtained are
// given back): a failure leaves the picture and the spares it could use
// as they were.
bool obtainPlanes(Pixwell& image, int32_t count, int32_t* planes[kPlaneCount]);
void releaseSpares(Pixwell& image);

// Installs a new picture: `newPlanes` become the object's planes and
// width, height and pixelCount its size, together, so the invariant above
// holds after every operation that replaces the picture. Each plane the
// object held that is not one of the new ones becomes a spare (all are
// released when the new picture is empty); a plane may stay, or move to
// another channel. pixelCount is 0 with null planes, or every plane holds
// at least pixelCount values.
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

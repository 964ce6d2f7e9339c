// The image object and the operations on it that other subsystems share.
#pragma once

#include <cstdint>

#include "PixwellAPI.h"

// The layout the whole library works on. Plane k holds channel k, row
// after row, `width` values per row; pixel (x, y) is element y * width + x.
// Whenever pixelCount > 0 all three planes exist with pixelCount values;
// planeCapacity[k] is how many plane k can hold (at least pixelCount, at
// most twice as many).
// The planes of the picture an operation replaced are kept as spares (at
// most three) for the next operation that needs planes: memory that has
// been written once costs nothing to write again, fresh memory costs a page
// fault per page. A spare serves a need of n values when it holds at least
// n and at most 2n; spares holding more than twice the larger of the
// picture's pixel count and its predecessor's are released, all of them
// when the object holds no picture, and with the object. They never hold
// anything that is read.
struct Pixwell {
    int32_t channelCount;
    int32_t* planes[3];
    int32_t width;
    int32_t height;
    int32_t pixelCount;
    int32_t dpiX;
    int32_t dpiY;
    float resolutionScale;
    int32_t planeCapacity[3];
    int32_t* sparePlanes[3];
    int32_t spareCapacity[3];
};

namespace pixwell {

constexpr int kPlaneCount = 3;

// Releases the picture's planes, or the spares, and clears their entries.
void releasePlanes(Pixwell& image);
void releaseSpares(Pixwell& image);

// Planes for a new picture, with how many values each can hold.
struct PlaneSet {
    int32_t* planes[kPlaneCount];
    int32_t capacities[kPlaneCount];
};

// Whether a plane of `capacity` values may hold a picture of `count`: it is
// large enough, and not so large that it keeps memory the picture leaves
// unused.
inline bool planeFits(int32_t capacity, int32_t count) {
    return count <= capacity && capacity <= int64_t{2} * count;
}

// A plane of at least `count` values for a new picture of the object: the
// smallest spare that fits, otherwise new memory, for which the spares that
// do not fit are released first, so that the object never holds more than
// its picture, the new one and spares the new one can use. Null when memory
// runs out.
struct ObtainedPlane {
    int32_t* plane;
    int32_t capacity;
    bool spare;  // taken from the spares
};
ObtainedPlane obtainPlane(Pixwell& image, int32_t count);
// Undoes obtainPlane for a plane that was not installed (the call failed
// later): a spare goes back among the spares, new memory is released.
void returnPlane(Pixwell& image, const ObtainedPlane& obtained);
// All three planes through obtainPlane, or none (the ones obtained are
// given back): a failure leaves the picture and the spares it could use
// as they were.
bool obtainPlanes(Pixwell& image, int32_t count, PlaneSet& planes);
// The picture's own plane k, to be kept by the next picture.
inline void keepPlane(const Pixwell& image, int k, PlaneSet& planes) {
    planes.planes[k] = image.planes[k];
    planes.capacities[k] = image.planeCapacity[k];
}
// Whether the picture's planes can take a new picture of `count` values.
bool picturePlanesFit(const Pixwell& image, int32_t count);

// Installs a new picture: `newPlanes` become the object's planes and
// width, height and pixelCount its size, together, so the invariant above
// holds after every operation that replaces the picture. Each plane the
// object held that is not one of the new ones becomes a spare (all are
// released when the new picture is empty); a plane may stay, or move to
// another channel. pixelCount is 0 with null planes, or every plane fits
// pixelCount values (planeFits).
void installPicture(Pixwell& image, const PlaneSet& newPlanes, int32_t width, int32_t height,
                    int32_t pixelCount);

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

// The image object and the operations on it that other subsystems share.
#pragma once

#include <cstdint>

#include "PixwellAPI.h"

// The layout the whole library works on. Plane k holds channel k, row
// after row, `width` values per row; pixel (x, y) is element y * width + x.
// The values are 32-bit integers; each is stored in `sampleSize` bytes, the
// same for every plane: 1 (uint8_t) when every value the operation that
// wrote the picture can produce lies in 0..255, 2 (int16_t) when they lie
// in -32768..32767, else 4 (int32_t). Loading, the clamping kernels, the
// sharpening filters and the crops of a narrow picture store bytes; the
// bilinear kernel's extrapolation at the border of a narrow source (at
// most -1020..1275) stores 16-bit values; anything else (planes a test
// wrote, a turn of a 16-bit picture) widens the picture.
// Whenever pixelCount > 0 all three planes exist with pixelCount values
// plus kPlaneSlack bytes that vector kernels may read past the last value
// (zero when installed, never a value); planeCapacity[k] is how many bytes
// plane k can hold (at least what the picture needs, at most twice that).
// The planes of the picture an operation replaced are kept as spares (at
// most three) for the next operation that needs planes: memory that has
// been written once costs nothing to write again, fresh memory costs a page
// fault per page. A spare serves a need of n bytes when it holds at least
// n and at most 2n; spares holding more than twice the larger of the
// bytes the picture needs and its predecessor needed are released, all of
// them when the object holds no picture, and with the object. They never
// hold anything that is read.
struct Pixwell {
    int32_t channelCount;
    void* planes[3];
    int32_t width;
    int32_t height;
    int32_t pixelCount;
    int32_t dpiX;
    int32_t dpiY;
    float resolutionScale;
    int32_t sampleSize;
    int64_t planeCapacity[3];
    void* sparePlanes[3];
    int64_t spareCapacity[3];
};

namespace pixwell {

constexpr int kPlaneCount = 3;

// Bytes a plane value takes in each storage form.
constexpr int32_t kNarrowSample = 1;
constexpr int32_t kMidSample = 2;
constexpr int32_t kWideSample = 4;
// Readable bytes after a plane's last value, so a kernel may load a whole
// vector or a 4-byte group that starts at any value.
constexpr int64_t kPlaneSlack = 64;

inline bool isNarrow(const Pixwell& image) {
    return image.sampleSize == kNarrowSample;
}
inline bool isMid(const Pixwell& image) {
    return image.sampleSize == kMidSample;
}
// Plane k in its storage form; only the one that matches sampleSize is valid.
inline int32_t* widePlane(const Pixwell& image, int k) {
    return static_cast<int32_t*>(image.planes[k]);
}
inline uint8_t* narrowPlane(const Pixwell& image, int k) {
    return static_cast<uint8_t*>(image.planes[k]);
}
inline int16_t* midPlane(const Pixwell& image, int k) {
    return static_cast<int16_t*>(image.planes[k]);
}
template <typename Sample>
inline Sample* planeOf(const Pixwell& image, int k) {
    return static_cast<Sample*>(image.planes[k]);
}
// Value i of plane k, whichever form stores it.
inline int32_t planeValue(const Pixwell& image, int k, int64_t i) {
    switch (image.sampleSize) {
        case kNarrowSample: return narrowPlane(image, k)[i];
        case kMidSample: return midPlane(image, k)[i];
        default: return widePlane(image, k)[i];
    }
}

// Calls visit(Sample{}) with the type that stores the picture's values, so
// that an operation written once as a template reads every form.
template <typename Visit>
inline decltype(auto) visitSampleType(const Pixwell& image, Visit&& visit) {
    switch (image.sampleSize) {
        case kNarrowSample: return visit(uint8_t{});
        case kMidSample: return visit(int16_t{});
        default: return visit(int32_t{});
    }
}

// Bytes a plane of `count` values in `sampleSize`-byte form needs, slack
// included.
inline int64_t planeBytes(int64_t count, int32_t sampleSize) {
    return count * sampleSize + kPlaneSlack;
}

// Releases the picture's planes, or the spares, and clears their entries.
void releasePlanes(Pixwell& image);
void releaseSpares(Pixwell& image);

// Planes for a new picture, with how many values each can hold.
struct PlaneSet {
    void* planes[kPlaneCount];
    int64_t capacities[kPlaneCount];  // bytes
};

// Whether a plane of `capacity` values may hold a picture of `count`: it is
// large enough, and not so large that it keeps memory the picture leaves
// unused.
inline bool planeFits(int64_t capacity, int64_t bytes) {
    return bytes <= capacity && capacity <= 2 * bytes;
}

// A plane of at least `bytes` bytes (planeBytes) for a new picture of the object: the
// smallest spare that fits, otherwise new memory, for which the spares that
// do not fit are released first, so that the object never holds more than
// its picture, the new one and spares the new one can use. Null when memory
// runs out.
struct ObtainedPlane {
    void* plane;
    int64_t capacity;
    bool spare;  // taken from the spares
};
ObtainedPlane obtainPlane(Pixwell& image, int64_t bytes);
// Undoes obtainPlane for a plane that was not installed (the call failed
// later): a spare goes back among the spares, new memory is released.
void returnPlane(Pixwell& image, const ObtainedPlane& obtained);
// All three planes through obtainPlane, or none (the ones obtained are
// given back): a failure leaves the picture and the spares it could use
// as they were.
bool obtainPlanes(Pixwell& image, int64_t bytes, PlaneSet& planes);
// The picture's own plane k, to be kept by the next picture.
inline void keepPlane(const Pixwell& image, int k, PlaneSet& planes) {
    planes.planes[k] = image.planes[k];
    planes.capacities[k] = image.planeCapacity[k];
}
// Whether the picture's planes can take a new picture of `bytes` bytes.
bool picturePlanesFit(const Pixwell& image, int64_t bytes);

// Installs a new picture: `newPlanes` become the object's planes and
// width, height and pixelCount its size, together, so the invariant above
// holds after every operation that replaces the picture. Each plane the
// object held that is not one of the new ones becomes a spare (all are
// released when the new picture is empty); a plane may stay, or move to
// another channel. pixelCount is 0 with null planes, or every plane fits
// pixelCount values of sampleSize bytes (planeFits of planeBytes); the
// slack after them is cleared here.
void installPicture(Pixwell& image, const PlaneSet& newPlanes, int32_t width, int32_t height,
                    int32_t pixelCount, int32_t sampleSize);

// Rewrites the planes in use in another storage form, for tests that set
// values directly and for operations that cannot read a form. Each needs
// new planes (false when memory runs out, nothing changed); narrowing
// succeeds only when every value of the planes in use lies in 0..255, the
// 16-bit form only when they lie in -32768..32767 (false, nothing changed,
// otherwise).
bool widenPicture(Pixwell& image);
bool narrowPicture(Pixwell& image);
bool midPicture(Pixwell& image);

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

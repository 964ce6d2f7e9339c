/*
 * Manages the memory behind a picture's planes and converts a picture between sample forms. An
 * image owns its current planes and up to kPlaneCount spares. obtainPlanes draws on the spares
 * before allocating, and installPicture swaps the new set in and either keeps the old planes as
 * spares or releases them. A conversion obtains planes first, fills them from the current ones and
 * installs them last, so a failure leaves the picture as it was, though spares may be gone.
 */
#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "image/image.h"

namespace pixwell {

// The size fields stay as they were, so afterwards a nonzero pixelCount no longer means that
// planes exist.
void releasePlanes(Pixwell& image) {
    for (int k = 0; k < kPlaneCount; ++k) {
        releaseBytes(image.planes[k]);
        image.planes[k] = nullptr;
        image.planeCapacity[k] = 0;
    }
}

void releaseSpares(Pixwell& image) {
    for (int k = 0; k < kPlaneCount; ++k) {
        releaseBytes(image.sparePlanes[k]);
        image.sparePlanes[k] = nullptr;
        image.spareCapacity[k] = 0;
    }
}

namespace {

void releaseSpare(Pixwell& image, int k) {
    releaseBytes(image.sparePlanes[k]);
    image.sparePlanes[k] = nullptr;
    image.spareCapacity[k] = 0;
}

// Keeps `plane` as a spare, in a free entry or in place of the smallest
// spare when that is smaller; whichever is left over is released.
void keepAsSpare(Pixwell& image, void* plane, int64_t capacity) {
    int smallest = 0;
    for (int k = 0; k < kPlaneCount; ++k) {
        // A free entry ends the search at once, so a spare is displaced only when all entries are
        // taken.
        if (image.sparePlanes[k] == nullptr) {
            smallest = k;
            break;
        }
        if (image.spareCapacity[k] < image.spareCapacity[smallest]) {
            smallest = k;
        }
    }
    // With spares of 100, 300 and 200 bytes, an incoming 150 replaces the 100, while an incoming
    // 100 is itself released.
    if (image.sparePlanes[smallest] != nullptr &&
        image.spareCapacity[smallest] >= capacity) {
        releaseBytes(plane);
        return;
    }
    releaseSpare(image, smallest);
    image.sparePlanes[smallest] = plane;
    image.spareCapacity[smallest] = capacity;
}

}  // namespace

// Picks the smallest spare that fits, leaving larger ones for larger needs. The caller owns the
// result until it installs it or hands it to returnPlane.
ObtainedPlane obtainPlane(Pixwell& image, int64_t bytes) {
    int best = -1;
    for (int k = 0; k < kPlaneCount; ++k) {
        if (image.sparePlanes[k] != nullptr && planeFits(image.spareCapacity[k], bytes) &&
            (best < 0 || image.spareCapacity[k] < image.spareCapacity[best])) {
            best = k;
        }
    }
    if (best >= 0) {
        // The entry is cleared so that the next call, for another plane of the same picture,
        // cannot hand out the same memory twice.
        const ObtainedPlane taken{image.sparePlanes[best], image.spareCapacity[best], true};
        image.sparePlanes[best] = nullptr;
        image.spareCapacity[best] = 0;
        return taken;
    }
    // None fits: no spare can serve this call, and new memory comes only
    // after they are gone.
    releaseSpares(image);
    // Where size_t has 32 bits, a larger need would be cut short by the cast below and yield too
    // small a block.
    if (bytes < 0 || static_cast<uint64_t>(bytes) > SIZE_MAX) {
        return {nullptr, 0, false};
    }
    void* plane = allocateBytes(static_cast<size_t>(bytes));
    return {plane, plane != nullptr ? bytes : 0, false};
}

void returnPlane(Pixwell& image, const ObtainedPlane& obtained) {
    if (obtained.spare) {
        keepAsSpare(image, obtained.plane, obtained.capacity);
    } else {
        releaseBytes(obtained.plane);
    }
}

// All or nothing: `planes` is filled only once every plane is obtained. Spares taken by earlier
// rounds are already off the list, so a later round that releases the spares cannot free them.
bool obtainPlanes(Pixwell& image, int64_t bytes, PlaneSet& planes) {
    ObtainedPlane obtained[kPlaneCount] = {};
    for (int k = 0; k < kPlaneCount; ++k) {
        obtained[k] = obtainPlane(image, bytes);
        if (obtained[k].plane == nullptr) {
            // The spares taken go back among the spares, new memory is released.
            for (int n = 0; n < k; ++n) {
                returnPlane(image, obtained[n]);
            }
            planes = {};
            return false;
        }
    }
    for (int k = 0; k < kPlaneCount; ++k) {
        planes.planes[k] = obtained[k].plane;
        planes.capacities[k] = obtained[k].capacity;
    }
    return true;
}

bool picturePlanesFit(const Pixwell& image, int64_t bytes) {
    for (int k = 0; k < kPlaneCount; ++k) {
        if (image.planes[k] == nullptr || !planeFits(image.planeCapacity[k], bytes)) {
            return false;
        }
    }
    return true;
}

// Takes ownership of newPlanes, which may include planes the image already holds, as when loadRows
// reuses them. channelCount is left to the caller.
void installPicture(Pixwell& image, const PlaneSet& newPlanes, int32_t width, int32_t height,
                    int32_t pixelCount, int32_t sampleSize) {
    void* oldPlanes[kPlaneCount];
    int64_t oldCapacities[kPlaneCount];
    // Must be computed before the fields below are overwritten, since it measures the outgoing
    // picture.
    const int64_t oldBytes =
        image.pixelCount == 0 ? 0 : planeBytes(image.pixelCount, image.sampleSize);
    for (int k = 0; k < kPlaneCount; ++k) {
        oldPlanes[k] = image.planes[k];
        oldCapacities[k] = image.planeCapacity[k];
        image.planes[k] = newPlanes.planes[k];
        image.planeCapacity[k] = newPlanes.capacities[k];
    }
    image.width = width;
    image.height = height;
    image.pixelCount = pixelCount;
    image.sampleSize = sampleSize;
    const int64_t newBytes = pixelCount == 0 ? 0 : planeBytes(pixelCount, sampleSize);
    // The zeroed slack ends at newBytes, not at the block's capacity: in a 500-byte spare serving
    // a 300-byte need, it ends at byte 300. An empty picture has no planes to write to.
    for (int k = 0; k < kPlaneCount && pixelCount > 0; ++k) {
        std::memset(static_cast<uint8_t*>(image.planes[k]) + (newBytes - kPlaneSlack), 0,
                    kPlaneSlack);
    }
    // Spares may be at most twice the larger of the new picture and the one
    // it replaces, so a host that alternates two sizes finds both; none are
    // kept without a picture.
    const int64_t largerBytes = oldBytes > newBytes ? oldBytes : newBytes;
    // Going from 100 bytes to 40 gives a limit of 200, so the old planes qualify as spares; going
    // on to 10 gives 80, and spares of 100 are released.
    const int64_t spareLimit = pixelCount == 0 ? 0 : 2 * largerBytes;
    for (int k = 0; k < kPlaneCount; ++k) {
        if (image.sparePlanes[k] != nullptr && image.spareCapacity[k] > spareLimit) {
            releaseSpare(image, k);
        }
    }
    for (int k = 0; k < kPlaneCount; ++k) {
        // A plane carried over into the new picture must be neither released nor listed as a
        // spare, or it would have two owners.
        const bool kept = oldPlanes[k] == image.planes[0] || oldPlanes[k] == image.planes[1] ||
                          oldPlanes[k] == image.planes[2];
        if (kept || oldPlanes[k] == nullptr) {
            continue;
        }
        if (oldCapacities[k] > spareLimit) {
            releaseBytes(oldPlanes[k]);
        } else {
            keepAsSpare(image, oldPlanes[k], oldCapacities[k]);
        }
    }
}

namespace {

// Copies the planes in use into `target` in the other form, value by value.
template <typename From, typename To>
void convertPlanes(const Pixwell& image, void* const target[kPlaneCount]) {
    for (int k = 0; k < image.channelCount && k < kPlaneCount; ++k) {
        const From* from = planeOf<From>(image, k);
        To* to = static_cast<To*>(target[k]);
        for (int64_t i = 0; i < image.pixelCount; ++i) {
            // Narrowing keeps only the low bits, 300 becoming 44 in a byte, so callers check the
            // range first.
            to[i] = static_cast<To>(from[i]);
        }
    }
}

// Pairs the source type, fixed by the caller, with the target type chosen at run time.
template <typename From>
void convertPlanesFrom(const Pixwell& image, int32_t sampleSize, void* const target[kPlaneCount]) {
    switch (sampleSize) {
        case kNarrowSample: convertPlanes<From, uint8_t>(image, target); break;
        case kMidSample: convertPlanes<From, int16_t>(image, target); break;
        default: convertPlanes<From, int32_t>(image, target); break;
    }
}

bool convertPicture(Pixwell& image, int32_t sampleSize) {
    // An empty picture has no values to convert, so only its form changes and no memory is needed.
    if (image.pixelCount == 0 || image.sampleSize == sampleSize) {
        image.sampleSize = sampleSize;
        return true;
    }
    PlaneSet planes{};
    const int64_t bytes = planeBytes(image.pixelCount, sampleSize);
    if (!obtainPlanes(image, bytes, planes)) {
        return false;
    }
    visitSampleType(image, [&](auto sample) {
        convertPlanesFrom<decltype(sample)>(image, sampleSize, planes.planes);
    });
    // Has to follow the copy, because it may release the planes the copy reads from.
    installPicture(image, planes, image.width, image.height, image.pixelCount, sampleSize);
    return true;
}

// Whether every value the picture uses lies in low..high. Only width *
// height values are the picture's; a window copy may leave others that
// nobody wrote.
template <typename Sample>
bool valuesWithin(const Pixwell& image, int32_t low, int32_t high) {
    const int64_t used = static_cast<int64_t>(image.width) * image.height;
    for (int k = 0; k < image.channelCount && k < kPlaneCount; ++k) {
        const Sample* plane = planeOf<Sample>(image, k);
        for (int64_t i = 0; i < used; ++i) {
            if (plane[i] < low || plane[i] > high) {
                return false;
            }
        }
    }
    return true;
}

// The range matters only when samples shrink; a smaller form's values fit a larger one unchecked.
// False means either a value out of range or no memory, and the picture is unchanged in both
// cases.
bool convertIfWithin(Pixwell& image, int32_t sampleSize, int32_t low, int32_t high) {
    if (image.pixelCount > 0 && image.sampleSize > sampleSize &&
        !visitSampleType(image, [&](auto sample) {
            return valuesWithin<decltype(sample)>(image, low, high);
        })) {
        return false;
    }
    return convertPicture(image, sampleSize);
}

}  // namespace

// Needs no range check, so false means only that the planes could not be obtained.
bool widenPicture(Pixwell& image) {
    return convertPicture(image, kWideSample);
}

bool narrowPicture(Pixwell& image) {
    return convertIfWithin(image, kNarrowSample, 0, 255);
}

// Also widens a narrow picture. From the wide form, a value such as 40000 makes it refuse, as 16
// signed bits would turn it into -25536.
bool midPicture(Pixwell& image) {
    return convertIfWithin(image, kMidSample, INT16_MIN, INT16_MAX);
}

}  // namespace pixwell

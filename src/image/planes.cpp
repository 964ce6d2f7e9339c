#include "common/alloc.h"
#include "image/image.h"

namespace pixwell {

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
void keepAsSpare(Pixwell& image, int32_t* plane, int32_t capacity) {
    int smallest = 0;
    for (int k = 0; k < kPlaneCount; ++k) {
        if (image.sparePlanes[k] == nullptr) {
            smallest = k;
            break;
        }
        if (image.spareCapacity[k] < image.spareCapacity[smallest]) {
            smallest = k;
        }
    }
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

ObtainedPlane obtainPlane(Pixwell& image, int32_t count) {
    int best = -1;
    for (int k = 0; k < kPlaneCount; ++k) {
        if (image.sparePlanes[k] != nullptr && planeFits(image.spareCapacity[k], count) &&
            (best < 0 || image.spareCapacity[k] < image.spareCapacity[best])) {
            best = k;
        }
    }
    if (best >= 0) {
        const ObtainedPlane taken{image.sparePlanes[best], image.spareCapacity[best], true};
        image.sparePlanes[best] = nullptr;
        image.spareCapacity[best] = 0;
        return taken;
    }
    // None fits: no spare can serve this call, and new memory comes only
    // after they are gone.
    releaseSpares(image);
    int32_t* plane = allocateValues(static_cast<uint64_t>(count));
    return {plane, plane != nullptr ? count : 0, false};
}

void returnPlane(Pixwell& image, const ObtainedPlane& obtained) {
    if (obtained.spare) {
        keepAsSpare(image, obtained.plane, obtained.capacity);
    } else {
        releaseBytes(obtained.plane);
    }
}

bool obtainPlanes(Pixwell& image, int32_t count, PlaneSet& planes) {
    ObtainedPlane obtained[kPlaneCount] = {};
    for (int k = 0; k < kPlaneCount; ++k) {
        obtained[k] = obtainPlane(image, count);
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

bool picturePlanesFit(const Pixwell& image, int32_t count) {
    for (int k = 0; k < kPlaneCount; ++k) {
        if (image.planes[k] == nullptr || !planeFits(image.planeCapacity[k], count)) {
            return false;
        }
    }
    return true;
}

void installPicture(Pixwell& image, const PlaneSet& newPlanes, int32_t width, int32_t height,
                    int32_t pixelCount) {
    int32_t* oldPlanes[kPlaneCount];
    int32_t oldCapacities[kPlaneCount];
    const int32_t oldCount = image.pixelCount;
    for (int k = 0; k < kPlaneCount; ++k) {
        oldPlanes[k] = image.planes[k];
        oldCapacities[k] = image.planeCapacity[k];
        image.planes[k] = newPlanes.planes[k];
        image.planeCapacity[k] = newPlanes.capacities[k];
    }
    image.width = width;
    image.height = height;
    image.pixelCount = pixelCount;
    // Spares may be at most twice the larger of the new picture and the one
    // it replaces, so a host that alternates two sizes finds both; none are
    // kept without a picture.
    const int64_t largerCount = oldCount > pixelCount ? oldCount : pixelCount;
    const int64_t spareLimit = pixelCount == 0 ? 0 : int64_t{2} * largerCount;
    for (int k = 0; k < kPlaneCount; ++k) {
        if (image.sparePlanes[k] != nullptr && image.spareCapacity[k] > spareLimit) {
            releaseSpare(image, k);
        }
    }
    for (int k = 0; k < kPlaneCount; ++k) {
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

}  // namespace pixwell

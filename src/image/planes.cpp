#include "common/alloc.h"
#include "image/image.h"

namespace pixwell {

void releasePlanes(int32_t* planes[kPlaneCount]) {
    for (int k = 0; k < kPlaneCount; ++k) {
        releaseBytes(planes[k]);
        planes[k] = nullptr;
    }
}

void releaseSpares(Pixwell& image) {
    releasePlanes(image.sparePlanes);
    image.spareCount = 0;
}

ObtainedPlane obtainPlane(Pixwell& image, int32_t count) {
    if (count == image.spareCount) {
        for (int k = 0; k < kPlaneCount; ++k) {
            if (image.sparePlanes[k] != nullptr) {
                int32_t* plane = image.sparePlanes[k];
                image.sparePlanes[k] = nullptr;
                return {plane, true};
            }
        }
    } else {
        releaseSpares(image);
    }
    return {allocateValues(static_cast<uint64_t>(count)), false};
}

namespace {

// Keeps `plane` (of at least `count` values) as a spare if there is room
// among spares of that count; releases it otherwise.
void keepAsSpare(Pixwell& image, int32_t* plane, int32_t count) {
    if (plane == nullptr) {
        return;
    }
    if (count > 0) {
        if (image.spareCount != count) {
            releaseSpares(image);
            image.spareCount = count;
        }
        for (int k = 0; k < kPlaneCount; ++k) {
            if (image.sparePlanes[k] == nullptr) {
                image.sparePlanes[k] = plane;
                return;
            }
        }
    }
    releaseBytes(plane);
}

}  // namespace

void returnPlane(Pixwell& image, const ObtainedPlane& obtained, int32_t count) {
    if (obtained.spare) {
        keepAsSpare(image, obtained.plane, count);
    } else {
        releaseBytes(obtained.plane);
    }
}

bool obtainPlanes(Pixwell& image, int32_t count, int32_t* planes[kPlaneCount]) {
    ObtainedPlane obtained[kPlaneCount] = {};
    for (int k = 0; k < kPlaneCount; ++k) {
        obtained[k] = obtainPlane(image, count);
        if (obtained[k].plane == nullptr) {
            // The spares taken go back among the spares, new memory is released.
            for (int n = 0; n < k; ++n) {
                returnPlane(image, obtained[n], count);
            }
            for (int n = 0; n < kPlaneCount; ++n) {
                planes[n] = nullptr;
            }
            return false;
        }
    }
    for (int k = 0; k < kPlaneCount; ++k) {
        planes[k] = obtained[k].plane;
    }
    return true;
}

void installPicture(Pixwell& image, int32_t* const newPlanes[kPlaneCount], int32_t width,
                    int32_t height, int32_t pixelCount) {
    int32_t* oldPlanes[kPlaneCount];
    for (int k = 0; k < kPlaneCount; ++k) {
        oldPlanes[k] = image.planes[k];
    }
    const int32_t oldCount = image.pixelCount;
    for (int k = 0; k < kPlaneCount; ++k) {
        image.planes[k] = newPlanes[k];
    }
    image.width = width;
    image.height = height;
    image.pixelCount = pixelCount;
    if (pixelCount == 0) {
        releaseSpares(image);
    }
    for (int k = 0; k < kPlaneCount; ++k) {
        const bool kept = oldPlanes[k] == image.planes[0] || oldPlanes[k] == image.planes[1] ||
                          oldPlanes[k] == image.planes[2];
        if (!kept && pixelCount == 0) {
            releaseBytes(oldPlanes[k]);
        } else if (!kept) {
            keepAsSpare(image, oldPlanes[k], oldCount);
        }
    }
}

}  // namespace pixwell

#include "common/alloc.h"
#include "image/image.h"

namespace pixwell {

bool allocatePlanes(uint64_t count, int32_t* planes[kPlaneCount]) {
    for (int k = 0; k < kPlaneCount; ++k) {
        planes[k] = nullptr;
    }
    for (int k = 0; k < kPlaneCount; ++k) {
        planes[k] = allocateValues(count);
        if (planes[k] == nullptr) {
            releasePlanes(planes);
            return false;
        }
    }
    return true;
}

void releasePlanes(int32_t* planes[kPlaneCount]) {
    for (int k = 0; k < kPlaneCount; ++k) {
        releaseBytes(planes[k]);
        planes[k] = nullptr;
    }
}

void installPicture(Pixwell& image, int32_t* const newPlanes[kPlaneCount], int32_t width,
                    int32_t height, int32_t pixelCount) {
    int32_t* oldPlanes[kPlaneCount];
    for (int k = 0; k < kPlaneCount; ++k) {
        oldPlanes[k] = image.planes[k];
    }
    for (int k = 0; k < kPlaneCount; ++k) {
        image.planes[k] = newPlanes[k];
    }
    for (int k = 0; k < kPlaneCount; ++k) {
        const bool kept = oldPlanes[k] == image.planes[0] || oldPlanes[k] == image.planes[1] ||
                          oldPlanes[k] == image.planes[2];
        if (!kept) {
            releaseBytes(oldPlanes[k]);
        }
    }
    image.width = width;
    image.height = height;
    image.pixelCount = pixelCount;
}

}  // namespace pixwell

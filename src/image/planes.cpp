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

void replacePlanes(Pixwell& image, int32_t* newPlanes[kPlaneCount]) {
    int32_t* oldPlanes[kPlaneCount];
    for (int k = 0; k < kPlaneCount; ++k) {
        oldPlanes[k] = image.planes[k];
        image.planes[k] = newPlanes[k];
    }
    releasePlanes(oldPlanes);
}

}  // namespace pixwell

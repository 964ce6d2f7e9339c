/*
 * Keeps one static buffer behind pixelScratch() and grows it on demand, so a pointer taken from it
 * earlier is stale once a larger request succeeds.
 */
#include "image/pixel_scratch.h"

#include "common/alloc.h"

namespace pixwell {

PixelScratch& pixelScratch() {
    static PixelScratch scratch{nullptr, 0};
    return scratch;
}

bool reservePixelScratch(int64_t need) {
    PixelScratch& scratch = pixelScratch();
    // Zero or negative needs succeed here even while the block is still null.
    if (need <= scratch.capacity) {
        return true;
    }
    if (need > INT32_MAX) {
        return false;
    }
    auto* block = static_cast<uint8_t*>(allocateBytes(static_cast<size_t>(need)));
    if (block == nullptr) {
        return false;
    }
    releaseBytes(scratch.block);
    scratch.block = block;
    scratch.capacity = static_cast<int32_t>(need);
    return true;
}

}  // namespace pixwell

// The process-wide byte buffer through which the BMP writer packs the
// planes. Shared by every object, never shrunk and never released, so that
// writing pictures of a size seen before allocates nothing. Not locked:
// callers of the writer serialise themselves.
#pragma once

#include <cstdint>

namespace pixwell {

struct PixelScratch {
    uint8_t* block;
    int32_t capacity;
};

PixelScratch& pixelScratch();

// Makes the scratch hold at least `need` bytes. A larger block replaces the
// old one (whose contents are not kept) only once it has been obtained:
// on failure, or for a need past the int32 range, the old block stays and
// the result is false.
bool reservePixelScratch(int64_t need);

}  // namespace pixwell

#include "filters/row_scratch.h"

#include "common/alloc.h"

namespace pixwell {
namespace {

int32_t* scratchValues = nullptr;
int32_t scratchLength = 0;

}  // namespace

int32_t* acquireRowScratch(int32_t length) {
    if (scratchValues != nullptr && scratchLength == length) {
        return scratchValues;
    }
    // The new buffer is obtained before the old one goes, so a failure
    // leaves the old buffer usable.
    int32_t* replacement = allocateValues(static_cast<uint64_t>(length));
    if (replacement == nullptr) {
        return nullptr;
    }
    releaseBytes(scratchValues);
    scratchValues = replacement;
    scratchLength = length;
    return scratchValues;
}

int32_t rowScratchLength() {
    return scratchLength;
}

}  // namespace pixwell

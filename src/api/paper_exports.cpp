// Exported entry points of the document-page operations: one call each.
#include "PixwellAPI.h"
#include "paper/paper.h"

extern "C" {

// The image pointer is handed on without being dereferenced here, and the callee's result comes
// back unchanged.
int32_t PIXWELL_CALL MeasureBorderLevel(Pixwell* image, int32_t* level, int32_t* paperLevel) {
    return pixwell::measureBorderLevel(image, level, paperLevel);
}

// The level comes from the caller; nothing here ties it to an earlier MeasureBorderLevel call.
int32_t PIXWELL_CALL RemoveBed(Pixwell* image, int32_t level) {
    return pixwell::removeBed(image, level);
}

int32_t PIXWELL_CALL FlattenBackground(Pixwell* image, int32_t cellSize) {
    return pixwell::flattenBackground(image, cellSize);
}

int32_t PIXWELL_CALL CleanPage(Pixwell* image, int32_t borderLevel, int32_t cellSize,
                               float maxAngle, int32_t minConfidence, int32_t* report,
                               float* angle) {
    // borderLevel and cellSize are neighbors of one type, so swapping them would still compile.
    return pixwell::cleanPage(image, borderLevel, cellSize, maxAngle, minConfidence, report,
                              angle);
}

}  // extern "C"

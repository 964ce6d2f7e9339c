// Document pages: the level that tells a dark scanner bed from the paper,
// the bed painted white, the paper's light flattened, and the whole page
// job in one call. Scalar integer code: one path, one result everywhere.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace pixwell {

// The exports' operations (include/PixwellAPI.h states each rule).
int32_t measureBorderLevel(const Pixwell* image, int32_t* level, int32_t* paperLevel);
int32_t removeBed(Pixwell* image, int32_t level);
int32_t flattenBackground(Pixwell* image, int32_t cellSize);
int32_t cleanPage(Pixwell* image, int32_t borderLevel, int32_t cellSize, float maxAngle,
                  int32_t minConfidence, int32_t* report, float* angle);

// RemoveBed in two halves, so the page job can flatten the light between
// them (before white bed would raise the paper's background next to it).
// findBed marks the bed (mask: width * height bytes, 1 for bed, from the
// one allocation function; the caller releases it, also on result 1) and
// the box of the lines that are not wholly bed: 0, 1 when every pixel is
// bed, or E_OUTOFMEMORY (no mask then). paintBed paints and crops.
struct BedMask {
    uint8_t* mask;
    struct {
        int32_t left, top, width, height;
    } box;
};
int32_t findBed(const Pixwell& image, int32_t level, BedMask& bed);
void paintBed(Pixwell& image, const BedMask& bed);

// Number of values CleanPage reports.
constexpr int32_t kCleanReportCount = 8;

// The gray value of every pixel, (sum of the channels in use, each clamped
// to 0..255) / channelCount truncated, into `gray` (width * height bytes).
// A picture without channels gives 255 (paper) everywhere.
void grayValues(const Pixwell& image, uint8_t* gray);

// The automatic cell size of the flattening for a picture: the power of two
// nearest min(width, height) / 40, limited to 8..128.
int32_t automaticCellSize(int32_t width, int32_t height);

}  // namespace pixwell

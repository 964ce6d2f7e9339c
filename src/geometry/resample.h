// The rotate-and-scale resampler and its axis-aligned window copy.
#pragma once

#include <cstdint>

#include "geometry/interpolation.h"
#include "image/image.h"

namespace pixwell {

// Everything the fill needs, worked out once per call from the arguments
// and the source size.
struct ResamplePlan {
    int32_t newWidth;
    int32_t newHeight;
    int64_t pixelCount;
    double cosStep;  // cos(angle) / scale: source pixels per output column
    double sinStep;  // sin(angle) / scale
    int32_t originX;
    int32_t originY;
    int32_t method;  // the caller's method, or the window copy when nearly identity
    int32_t outsideValue;  // what an output position outside the kernel's reach takes
};

// The new planes a fill writes, in the output's storage form.
struct TargetPlanes {
    void* planes[kPlaneCount];
    int32_t sampleSize = kWideSample;

    bool narrow() const { return sampleSize == kNarrowSample; }
    template <typename Sample>
    Sample* plane(int k) const {
        return static_cast<Sample*>(planes[k]);
    }
};

// Validates the arguments and computes the output size, steps, origin and
// the method that runs; outsideValue starts at 0. Returns 0, E_INVALIDARG (zero scale, non-finite
// argument, no picture, negative output size) or E_OUTOFMEMORY (more than
// 2^31 - 1 output values).
int32_t planResample(const Pixwell& image, float centerX, float centerY, float windowWidth,
                     float windowHeight, float angle, float scale, int32_t method,
                     ResamplePlan& plan);

// Fills output row `row` (plan.newWidth values at row * plan.newWidth) of
// target planes 0 .. channelCount - 1 through the kernel of `method` (0..3),
// from column firstColumn to the end of the row. Positions are computed
// afresh for every pixel; outside positions give plan.outsideValue. Into
// narrow planes each value's low 8 bits are stored; false when a value did
// not fit 0..255 (the row must then be filled again into wide planes).
bool resampleRowScalar(int32_t method, int32_t channelCount, const SourceView& source,
                       const ResamplePlan& plan, int32_t row, int32_t firstColumn,
                       const TargetPlanes& target);

// Copies the axis-aligned window at the origin, moved inside across the
// left and top borders and cut at the right and bottom ones; reduces width
// and height accordingly (never below 0). The target has the source's form.
void windowCopy(const SourceView& source, int32_t channelCount, int32_t originX, int32_t originY,
                int32_t& width, int32_t& height, const TargetPlanes& target);

// The storage form (kNarrowSample, kMidSample or kWideSample) of the output of the
// plan's method from `source`, decided before anything is written.
int32_t resampleOutputForm(const SourceView& source, int32_t channelCount,
                           const ResamplePlan& plan);

int32_t resample(Pixwell& image, float centerX, float centerY, float windowWidth,
                 float windowHeight, float angle, float scale, int32_t method);

// Resample with outsideValue (0..255, else E_INVALIDARG) where Resample puts
// 0; resample() is this with 0. A null object is E_INVALIDARG (the export
// checks its pointer, unlike the sixteen).
int32_t resampleFill(Pixwell* object, float centerX, float centerY, float windowWidth,
                     float windowHeight, float angle, float scale, int32_t method,
                     int32_t outsideValue);

}  // namespace pixwell

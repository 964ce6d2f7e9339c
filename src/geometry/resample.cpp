#include "geometry/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "common/alloc.h"
#include "common/numeric.h"
#include "common/trig.h"
#include "geometry/kernels.h"
#include "geometry/resample_unturned.h"

namespace pixwell {
namespace {

struct Extents {
    double uMin = 0.0;
    double uMax = 0.0;
    double vMin = 0.0;
    double vMax = 0.0;
};

// Frame extents of the source's four corner pixel centers, relative to the
// truncated center. Starting at 0.0 keeps the center itself inside the box,
// also when it lies outside the picture.
Extents turnedBox(int32_t width, int32_t height, int32_t centerX, int32_t centerY, double c,
                  double s) {
    // Corner offsets are 32-bit integers; huge centers wrap rather than trap.
    const int32_t left = wrapSub(0, centerX);
    const int32_t top = wrapSub(0, centerY);
    const double xs[2] = {static_cast<double>(left),
                          static_cast<double>(wrapAdd(left, width - 1))};
    const double ys[2] = {static_cast<double>(top), static_cast<double>(wrapAdd(top, height - 1))};
    Extents box;
    for (double x : xs) {
        for (double y : ys) {
            const double u = x * c + y * s;
            const double v = x * (-s) + y * c;
            box.uMax = std::max(box.uMax, u);
            box.uMin = std::min(box.uMin, u);
            box.vMax = std::max(box.vMax, v);
            box.vMin = std::min(box.vMin, v);
        }
    }
    return box;
}

bool allFinite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// One output row. Sample is the source's storage type, Target the output's;
// into bytes a value's low 8 bits go, and the row reports whether every
// value fitted.
template <typename Sample, typename Target, int kChannels,
          bool (*SampleAt)(const SourceView&, double, double, int32_t*)>
bool fillRow(const SourceView& source, const ResamplePlan& plan, int32_t row,
             int32_t firstColumn, const TargetPlanes& target) {
    const double rowX = static_cast<double>(row) * (-plan.sinStep);
    const double rowY = static_cast<double>(row) * plan.cosStep;
    const double originX = plan.originX;
    const double originY = plan.originY;
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(row) * plan.newWidth;
    Target* planes[kChannels > 0 ? kChannels : 1] = {};
    for (int channel = 0; channel < kChannels; ++channel) {
        planes[channel] = target.plane<Target>(channel);
    }
    int32_t values[kChannels > 0 ? kChannels : 1];
    uint32_t misfit = 0;
    for (int32_t column = firstColumn; column < plan.newWidth; ++column) {
        const double k = column;
        const double fx = (k * plan.cosStep + rowX) + originX;
        const double fy = (k * plan.sinStep + rowY) + originY;
        const ptrdiff_t index = rowStart + column;
        if (SampleAt(source, fx, fy, values)) {
            for (int channel = 0; channel < kChannels; ++channel) {
                planes[channel][index] = static_cast<Target>(values[channel]);
                misfit |= static_cast<uint32_t>(values[channel]);
            }
        } else {
            for (int channel = 0; channel < kChannels; ++channel) {
                planes[channel][index] = static_cast<Target>(plan.outsideValue);
            }
        }
    }
    return sizeof(Target) != 1 || misfit <= 255;
}

using RowFill = bool (*)(const SourceView&, const ResamplePlan&, int32_t, int32_t,
                         const TargetPlanes&);

template <int kChannels, typename Sample, typename Target>
RowFill rowFillFor(int32_t method) {
    switch (method) {
        case PIXWELL_NEAREST:
            return fillRow<Sample, Target, kChannels, sampleNearest<kChannels, Sample>>;
        case PIXWELL_BILINEAR:
            return fillRow<Sample, Target, kChannels, sampleBilinear<kChannels, Sample>>;
        case PIXWELL_QUADRATIC:
            return fillRow<Sample, Target, kChannels, sampleQuadratic<kChannels, Sample>>;
        case PIXWELL_CUBIC:
            return fillRow<Sample, Target, kChannels, sampleCubic<kChannels, Sample>>;
        default: return nullptr;
    }
}

template <int kChannels, typename Sample>
RowFill rowFillFor(int32_t method, int32_t targetSize) {
    switch (targetSize) {
        case kNarrowSample: return rowFillFor<kChannels, Sample, uint8_t>(method);
        case kMidSample: return rowFillFor<kChannels, Sample, int16_t>(method);
        default: return rowFillFor<kChannels, Sample, int32_t>(method);
    }
}

template <int kChannels>
RowFill rowFillFor(int32_t method, int32_t sourceSize, int32_t targetSize) {
    switch (sourceSize) {
        case kNarrowSample: return rowFillFor<kChannels, uint8_t>(method, targetSize);
        case kMidSample: return rowFillFor<kChannels, int16_t>(method, targetSize);
        default: return rowFillFor<kChannels, int32_t>(method, targetSize);
    }
}

RowFill rowFillFor(int32_t method, int32_t channelCount, int32_t sourceSize,
                   int32_t targetSize) {
    switch (channelCount) {
        case 1: return rowFillFor<1>(method, sourceSize, targetSize);
        case 2: return rowFillFor<2>(method, sourceSize, targetSize);
        case 3: return rowFillFor<3>(method, sourceSize, targetSize);
        default: return nullptr;  // no channel carries the picture
    }
}

}  // namespace

int32_t planResample(const Pixwell& image, float centerX, float centerY, float windowWidth,
                     float windowHeight, float angle, float scale, int32_t method,
                     ResamplePlan& plan) {
    if (scale == 0.0f || image.pixelCount == 0) {
        return E_INVALIDARG;
    }
    if (!allFinite({centerX, centerY, windowWidth, windowHeight, angle, scale})) {
        return E_INVALIDARG;
    }
    const double c = cosine(static_cast<double>(angle));
    const double s = sine(static_cast<double>(angle));
    const Extents box = turnedBox(image.width, image.height, truncToInt32(centerX),
                                  truncToInt32(centerY), c, s);

    const double uLow = std::max(static_cast<double>(windowWidth) * (-0.5), box.uMin);
    const double uHigh = std::min(static_cast<double>(windowWidth) * 0.5, box.uMax);
    const double vLow = std::max(static_cast<double>(windowHeight) * (-0.5), box.vMin);
    const double vHigh = std::min(static_cast<double>(windowHeight) * 0.5, box.vMax);

    // The spans are rounded to float and scaled in float, as the sizes have
    // always been computed; +1 turns a center-to-center distance into a count.
    const float spanU = static_cast<float>(uHigh - uLow + 1.0);
    const float spanV = static_cast<float>(vHigh - vLow + 1.0);
    const float scaledU = spanU * scale;
    const float scaledV = spanV * scale;
    plan.newWidth = truncToInt32(scaledU);
    plan.newHeight = truncToInt32(scaledV);
    // A size past the int32 range is a picture too large to hold, not a
    // negative one, although the truncation gives INT32_MIN for both.
    const bool tooWide = scaledU >= 2147483648.0f;
    const bool tooHigh = scaledV >= 2147483648.0f;
    if ((!tooWide && plan.newWidth < 0) || (!tooHigh && plan.newHeight < 0)) {
        return E_INVALIDARG;
    }
    if (tooWide || tooHigh) {
        return E_OUTOFMEMORY;
    }
    plan.pixelCount = static_cast<int64_t>(plan.newWidth) * plan.newHeight;
    if (plan.pixelCount > INT32_MAX) {
        return E_OUTOFMEMORY;
    }

    const double uMid = (uHigh + uLow) * 0.5;
    const double vMid = (vHigh + vLow) * 0.5;
    const float sourceCenterX = static_cast<float>(uMid * c - vMid * s) + centerX;
    const float sourceCenterY = static_cast<float>(uMid * s + vMid * c) + centerY;

    plan.cosStep = c / static_cast<double>(scale);
    plan.sinStep = s / static_cast<double>(scale);
    const double width = plan.newWidth;
    const double height = plan.newHeight;
    // Center and half-extent are truncated separately: the center's
    // fraction is dropped, not carried into the origin.
    plan.originX = wrapSub(truncToInt32(sourceCenterX),
                           truncToInt32((width * plan.cosStep - height * plan.sinStep) * 0.5));
    plan.originY = wrapSub(truncToInt32(sourceCenterY),
                           truncToInt32((width * plan.sinStep + height * plan.cosStep) * 0.5));

    // Practically no turn and no zoom: copy pixels instead of resampling.
    const float nearIdentity = std::fabs(scale - 1.0f) + std::fabs(angle);
    plan.method = nearIdentity < 0.001f ? PIXWELL_WINDOW_COPY : method;
    plan.outsideValue = 0;
    return 0;
}

bool resampleRowScalar(int32_t method, int32_t channelCount, const SourceView& source,
                       const ResamplePlan& plan, int32_t row, int32_t firstColumn,
                       const TargetPlanes& target) {
    const RowFill fill =
        rowFillFor(method, channelCount, source.sampleSize, target.sampleSize);
    return fill == nullptr || fill(source, plan, row, firstColumn, target);
}

bool resampleRowScalarWhole(int32_t method, int32_t channelCount, const SourceView& source,
                            const ResamplePlan& plan, int32_t row, const TargetPlanes& target) {
    return resampleRowScalar(method, channelCount, source, plan, row, 0, target);
}

namespace {

// The columns [first, last) of an output row whose position along one axis,
// (k * step + rowTerm) + origin as the fill computes it, lies in (-1, 0).
// Every step of that sum rounds monotonically, so the position is monotonic
// in k and two binary searches find the range.
struct ColumnRange {
    int32_t first;
    int32_t last;
};

ColumnRange columnsBetweenMinusOneAndZero(double step, double rowTerm, double origin,
                                          int32_t width) {
    const auto at = [&](int32_t k) { return (static_cast<double>(k) * step + rowTerm) + origin; };
    // The first k in [0, width] where `reached` holds (false before, true after).
    const auto firstWhere = [width](auto reached) {
        int32_t low = 0, high = width;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (reached(middle)) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    };
    int32_t first = 0, last = 0;
    if (step >= 0.0) {
        first = firstWhere([&](int32_t k) { return at(k) > -1.0; });
        last = firstWhere([&](int32_t k) { return at(k) >= 0.0; });
    } else {
        first = firstWhere([&](int32_t k) { return at(k) < 0.0; });
        last = firstWhere([&](int32_t k) { return at(k) <= -1.0; });
    }
    return {first, std::max(first, last)};
}

template <int kChannels>
bool extrapolationFits(const SourceView& source, const ResamplePlan& plan, int32_t row,
                       ColumnRange columns) {
    const double rowX = static_cast<double>(row) * (-plan.sinStep);
    const double rowY = static_cast<double>(row) * plan.cosStep;
    const double originX = plan.originX;
    const double originY = plan.originY;
    int32_t values[kChannels];
    for (int32_t column = columns.first; column < columns.last; ++column) {
        const double k = column;
        const double fx = (k * plan.cosStep + rowX) + originX;
        const double fy = (k * plan.sinStep + rowY) + originY;
        if (sampleBilinear<kChannels, uint8_t>(source, fx, fy, values)) {
            for (int channel = 0; channel < kChannels; ++channel) {
                if (values[channel] < 0 || values[channel] > 255) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Whether bilinear from a narrow source writes values in 0..255 only. Inside
// the source its weights lie in [0, 1] and add up to 1, so only the
// positions in (-1, 0) on either axis, where it extrapolates, can leave the
// range; those are computed here, as the fill will compute them.
template <int kChannels>
bool bilinearStaysInBytes(const SourceView& source, const ResamplePlan& plan) {
    for (int32_t row = 0; row < plan.newHeight; ++row) {
        const double rowX = static_cast<double>(row) * (-plan.sinStep);
        const double rowY = static_cast<double>(row) * plan.cosStep;
        const ColumnRange left =
            columnsBetweenMinusOneAndZero(plan.cosStep, rowX, plan.originX, plan.newWidth);
        const ColumnRange top =
            columnsBetweenMinusOneAndZero(plan.sinStep, rowY, plan.originY, plan.newWidth);
        if (!extrapolationFits<kChannels>(source, plan, row, left) ||
            !extrapolationFits<kChannels>(source, plan, row, top)) {
            return false;
        }
    }
    return true;
}

bool bilinearStaysInBytes(const SourceView& source, int32_t channelCount,
                          const ResamplePlan& plan) {
    switch (channelCount) {
        case 1: return bilinearStaysInBytes<1>(source, plan);
        case 2: return bilinearStaysInBytes<2>(source, plan);
        case 3: return bilinearStaysInBytes<3>(source, plan);
        default: return true;  // no channel, no value
    }
}

}  // namespace

// Final rule: the window copy and nearest keep the source's form (they copy
// its values); quadratic and cubic clamp to 0..255 and write bytes; the
// output of an unknown method (the fill value alone) is the source's form;
// bilinear from a narrow source writes bytes unless its extrapolation at
// the border gives a value outside 0..255, then 16-bit values: weights in
// (-1, 2) on each axis keep a value of bytes within -1020..1275. Bilinear
// from any other source is wide.

int32_t resampleOutputForm(const SourceView& source, int32_t channelCount,
                           const ResamplePlan& plan) {
    const int32_t sourceForm = source.sampleSize;
    switch (plan.method) {
        case PIXWELL_QUADRATIC:
        case PIXWELL_CUBIC: return kNarrowSample;
        case PIXWELL_BILINEAR:
            if (!source.narrow()) {
                return kWideSample;
            }
            return bilinearStaysInBytes(source, channelCount, plan) ? kNarrowSample
                                                                    : kMidSample;
        default: return sourceForm;
    }
}

namespace {

// The output's planes in `sampleSize` form, all obtained before anything
// changes. A plane of a channel not in use holds no value that is ever read,
// so the old one serves again when it fits the new count; channels in use
// get other planes, as their old values are the source.
bool obtainOutputPlanes(Pixwell& image, int32_t channelCount, const ResamplePlan& plan,
                        int32_t sampleSize, PlaneSet& planes) {
    if (plan.pixelCount == 0) {
        return true;
    }
    const int64_t bytes = planeBytes(plan.pixelCount, sampleSize);
    ObtainedPlane obtained[kPlaneCount] = {};
    for (int k = 0; k < kPlaneCount; ++k) {
        if (k >= channelCount && planeFits(image.planeCapacity[k], bytes)) {
            keepPlane(image, k, planes);
            continue;
        }
        obtained[k] = obtainPlane(image, bytes);
        planes.planes[k] = obtained[k].plane;
        planes.capacities[k] = obtained[k].capacity;
        if (planes.planes[k] == nullptr) {
            for (int n = 0; n < k; ++n) {
                if (obtained[n].plane != nullptr) {  // a null entry is a kept plane
                    returnPlane(image, obtained[n]);
                }
            }
            planes = {};
            return false;
        }
    }
    return true;
}

// Every row through the kernel table, in the output's form.
void fillRows(int32_t channelCount, const SourceView& source, const ResamplePlan& plan,
              const TargetPlanes& target) {
    const auto resampleRow = geometryKernels().resampleRow;
    // A zero width leaves nothing to fill, however many rows there are.
    for (int32_t row = 0; plan.newWidth > 0 && row < plan.newHeight; ++row) {
        resampleRow(plan.method, channelCount, source, plan, row, target);
    }
}

}  // namespace

int32_t resample(Pixwell& image, float centerX, float centerY, float windowWidth,
                 float windowHeight, float angle, float scale, int32_t method) {
    return resampleFill(&image, centerX, centerY, windowWidth, windowHeight, angle, scale, method,
                        0);
}

int32_t resampleFill(Pixwell* object, float centerX, float centerY, float windowWidth,
                     float windowHeight, float angle, float scale, int32_t method,
                     int32_t outsideValue) {
    if (object == nullptr || outsideValue < 0 || outsideValue > 255) {
        return E_INVALIDARG;
    }
    Pixwell& image = *object;
    ResamplePlan plan;
    const int32_t planned = planResample(image, centerX, centerY, windowWidth, windowHeight,
                                         angle, scale, method, plan);
    if (planned != 0) {
        return planned;
    }
    plan.outsideValue = outsideValue;

    const int32_t channelCount = std::clamp(image.channelCount, 0, kPlaneCount);
    const SourceView source{{image.planes[0], image.planes[1], image.planes[2]},
                            image.width,
                            image.height,
                            image.sampleSize};
    UnturnedCubic unturned;
    // The separated passes read bytes or 32-bit values; a 16-bit source
    // takes the direct kernel, which gives the same bits.
    const bool separated = unturnedCubicApplies(plan) && source.sampleSize != kMidSample;
    if (separated && !prepareUnturnedCubic(source, channelCount, plan, unturned)) {
        return E_OUTOFMEMORY;
    }
    const int32_t form = resampleOutputForm(source, channelCount, plan);
    PlaneSet obtained{};
    if (!obtainOutputPlanes(image, channelCount, plan, form, obtained)) {
        if (separated) {
            releaseUnturnedCubic(unturned);
        }
        return E_OUTOFMEMORY;
    }
    const TargetPlanes target{{obtained.planes[0], obtained.planes[1], obtained.planes[2]}, form};
    int32_t width = plan.newWidth;
    int32_t height = plan.newHeight;
    if (plan.method == PIXWELL_WINDOW_COPY) {
        windowCopy(source, channelCount, plan.originX, plan.originY, width, height,
                   target);
    } else if (separated) {
        fillUnturnedCubic(unturned, source, channelCount, plan, target);
        releaseUnturnedCubic(unturned);
    } else if (plan.method >= PIXWELL_NEAREST && plan.method <= PIXWELL_CUBIC) {
        fillRows(channelCount, source, plan, target);
    } else if (plan.pixelCount > 0) {
        // An unknown method computes nothing: no position is inside, and
        // the host still gets defined values rather than whatever the heap held.
        for (int k = 0; k < kPlaneCount; ++k) {
            if (target.narrow()) {
                std::fill_n(target.plane<uint8_t>(k), plan.pixelCount,
                            static_cast<uint8_t>(plan.outsideValue));
            } else if (target.sampleSize == kMidSample) {
                std::fill_n(target.plane<int16_t>(k), plan.pixelCount,
                            static_cast<int16_t>(plan.outsideValue));
            } else {
                std::fill_n(target.plane<int32_t>(k), plan.pixelCount, plan.outsideValue);
            }
        }
    }

    installPicture(image, obtained, width, height, static_cast<int32_t>(plan.pixelCount), form);
    return 0;
}

}  // namespace pixwell

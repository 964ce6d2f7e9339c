#include "filters/sharpness.h"

#include <cmath>
#include <cstddef>

#include "common/numeric.h"
#include "common/trig.h"
#include "filters/kernels.h"
#include "filters/row_scratch.h"
#include "filters/sharpness_taps.h"

namespace pixwell {
namespace {

// Low-pass energy per filter position must exceed this before a ratio is
// formed; flatter boxes rate 0.
constexpr double kLowEnergyPerPosition = 500.0;

// Sixteen multiplications per output: each symmetric pair of samples is
// added as integers first (wrapping), then the sum is taken to float. The
// accumulation runs from the outermost pair inward and adds the center
// last; every step is single precision.
inline float symmetricTapOutput(const float* taps, const int32_t* window) {
    float acc = taps[0] * static_cast<float>(wrapAdd(window[0], window[30]));
    for (int i = 1; i < kSharpnessCenter; ++i) {
        const float pair = static_cast<float>(wrapAdd(window[i], window[30 - i]));
        acc = acc + taps[i] * pair;
    }
    return taps[kSharpnessCenter] * static_cast<float>(window[kSharpnessCenter]) + acc;
}

// The channel sums of one row of the box, wrapping in 32 bits; returns
// their wrapping total. One loop per channel count and storage form, so
// that each is a plain pass over the planes.
template <int channels, typename Sample>
int32_t loadChannelSums(const Sample* const* planes, ptrdiff_t rowStart, int32_t length,
                        int32_t* row) {
    const Sample* first = planes[0] + rowStart;
    const Sample* second = channels > 1 ? planes[1] + rowStart : nullptr;
    const Sample* third = channels > 2 ? planes[2] + rowStart : nullptr;
    int32_t rowTotal = 0;
    for (int32_t i = 0; i < length; ++i) {
        int32_t pixelSum = first[i];
        if constexpr (channels > 1) {
            pixelSum = wrapAdd(pixelSum, second[i]);
        }
        if constexpr (channels > 2) {
            pixelSum = wrapAdd(pixelSum, third[i]);
        }
        row[i] = pixelSum;
        rowTotal = wrapAdd(rowTotal, pixelSum);
    }
    return rowTotal;
}

template <typename Sample>
int32_t loadRowSums(const Pixwell& image, ptrdiff_t rowStart, int32_t length, int32_t* row) {
    const Sample* const planes[kPlaneCount] = {planeOf<Sample>(image, 0),
                                               planeOf<Sample>(image, 1),
                                               planeOf<Sample>(image, 2)};
    switch (image.channelCount) {
        case 1: return loadChannelSums<1>(planes, rowStart, length, row);
        case 2: return loadChannelSums<2>(planes, rowStart, length, row);
        case 3: return loadChannelSums<3>(planes, rowStart, length, row);
        default:
            // No channel in use (a picture from a 1- or 4-bit file): all sums 0.
            for (int32_t i = 0; i < length; ++i) {
                row[i] = 0;
            }
            return 0;
    }
}

// Fills `row` with the channel sums of row y of the box and removes their
// integer mean. The sums and the row total wrap in 32 bits.
void loadMeanFreeRow(const Pixwell& image, int32_t y, int32_t x0, int32_t length,
                     int32_t* row) {
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * image.width + x0;
    const int32_t rowTotal = visitSampleType(image, [&](auto sample) {
        return loadRowSums<decltype(sample)>(image, rowStart, length, row);
    });
    const int32_t mean = rowTotal / length;
    for (int32_t i = 0; i < length; ++i) {
        row[i] = wrapSub(row[i], mean);
    }
}

}  // namespace

void accumulateRowEnergiesScalar(const int32_t* row, int32_t length, double* bandEnergy,
                                 double* lowEnergy) {
    double band = *bandEnergy;
    double low = *lowEnergy;
    for (int32_t position = 0; position + kSharpnessTapCount <= length; ++position) {
        const float bandOut = symmetricTapOutput(kBandPassTaps, row + position);
        const float lowOut = symmetricTapOutput(kLowPassTaps, row + position);
        // The square is single precision; only the sums are double.
        const float bandSquare = bandOut * bandOut;
        const float lowSquare = lowOut * lowOut;
        band += static_cast<double>(bandSquare);
        low += static_cast<double>(lowSquare);
    }
    *bandEnergy = band;
    *lowEnergy = low;
}

SharpnessBox sharpnessBox(const Pixwell& image, float centerX, float centerY,
                          float windowWidth, float windowHeight, float angle) {
    // |cos| and |sin| in double, then everything in single precision.
    const float c = static_cast<float>(std::fabs(cosine(static_cast<double>(angle))));
    const float s = static_cast<float>(std::fabs(sine(static_cast<double>(angle))));
    const float halfX = (c * windowWidth + s * windowHeight) * 0.5f;
    const float halfY = (s * windowWidth + c * windowHeight) * 0.5f;

    SharpnessBox box;
    box.x0 = truncToInt32(centerX - halfX);
    box.x1 = truncToInt32(centerX + halfX);
    box.y0 = truncToInt32(centerY - halfY);
    box.y1 = truncToInt32(centerY + halfY);
    if (box.x0 < 0) {
        box.x0 = 0;
    }
    if (box.x1 >= image.width) {
        box.x1 = image.width - 1;
    }
    if (box.y0 < 0) {
        box.y0 = 0;
    }
    if (box.y1 >= image.height) {
        box.y1 = image.height - 1;
    }
    box.columns = static_cast<int64_t>(box.x1) - box.x0 + 1;
    box.rows = static_cast<int64_t>(box.y1) - box.y0 + 1;
    return box;
}

int32_t getSharpness(const Pixwell& image, float centerX, float centerY, float windowWidth,
                     float windowHeight, float angle, int32_t* sharpness) {
    int32_t measure = 0;
    const SharpnessBox box =
        sharpnessBox(image, centerX, centerY, windowWidth, windowHeight, angle);
    if (box.rows >= 1 && box.columns >= kSharpnessTapCount) {
        // Clipped to the picture, so both counts now fit in 32 bits.
        const auto length = static_cast<int32_t>(box.columns);
        int32_t* row = acquireRowScratch(length);
        if (row != nullptr) {
            const auto accumulate = filterKernels().accumulateRowEnergies;
            double bandEnergy = 0.0;
            double lowEnergy = 0.0;
            for (int32_t y = box.y0; y <= box.y1; ++y) {
                loadMeanFreeRow(image, y, box.x0, length, row);
                accumulate(row, length, &bandEnergy, &lowEnergy);
            }
            const double positions = static_cast<double>(length - (kSharpnessTapCount - 1));
            const double limit =
                static_cast<double>(box.rows) * (positions * kLowEnergyPerPosition);
            if (lowEnergy > limit) {
                measure = truncToInt32(std::sqrt(bandEnergy / lowEnergy) * 10000.0);
            }
        }
    }
    if (sharpness != nullptr) {
        *sharpness = measure;
    }
    return 0;
}

}  // namespace pixwell

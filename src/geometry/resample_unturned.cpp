/*
 * Resamples with the cubic kernel when rows and columns of the output stay parallel to those of
 * the source, by splitting each 4 x 4 block into a horizontal and a vertical pass. The prepare
 * step works out, per output column, the first sample, fraction and inside mask; the fill then
 * passes source rows into a four-slot cache of doubles and combines four cached rows for each
 * output row. Preparation has to succeed before the fill runs, with the same source, plan and
 * channel count, and the release comes last. The scalar versions of both passes stand at the end.
 */
#include "geometry/resample_unturned.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/alloc.h"
#include "common/numeric.h"
#include "geometry/kernels.h"

namespace pixwell {

// With sinStep zero, a pixel's source x depends on its column alone and its source y on its row
// alone, which is what allows two separate passes. A sinStep of -0.0 passes the comparison too.
bool unturnedCubicApplies(const ResamplePlan& plan) {
    // Four rows of doubles per channel against at least sixteen rows of
    // 32-bit values in each of three planes.
    return plan.method == PIXWELL_CUBIC && plan.sinStep == 0.0 && plan.newWidth > 0 &&
           plan.newHeight >= 16;
}

// Resetting to a default UnturnedCubic drops the freed pointers together with the record of cached
// rows, so neither can be used again by mistake.
void releaseUnturnedCubic(UnturnedCubic& work) {
    releaseBytes(work.firstSamples);
    releaseBytes(work.columnMasks);
    releaseBytes(work.fractions);
    releaseBytes(work.passedRows);
    work = UnturnedCubic{};
}

bool prepareUnturnedCubic(const SourceView& source, int32_t channelCount,
                          const ResamplePlan& plan, UnturnedCubic& work) {
    const size_t columns = static_cast<size_t>(plan.newWidth);
    const size_t channels = static_cast<size_t>(channelCount > 0 ? channelCount : 1);
    // Four rows of doubles per channel pass 2^32 bytes in a 32-bit process
    // from 44 million columns on: the count must not wrap into a short block
    // (the output's planes, obtained after, are larger still).
    work.firstSamples = static_cast<int32_t*>(allocateArray(columns, sizeof(int32_t)));
    work.columnMasks = static_cast<int32_t*>(allocateArray(columns, sizeof(int32_t)));
    work.fractions = static_cast<double*>(allocateArray(columns, sizeof(double)));
    work.passedRows = static_cast<double*>(
        allocateArray(uint64_t(channels) * 4 * uint64_t(columns), sizeof(double)));
    if (work.firstSamples == nullptr || work.columnMasks == nullptr || work.fractions == nullptr ||
        work.passedRows == nullptr) {
        // All four allocations are tried before this check, so each pointer is either a block or
        // null here, and one call undoes a partial success.
        releaseUnturnedCubic(work);
        return false;
    }
    // The per-pixel kernel's column steps, with the row term every row shares.
    const double rowX = 0.0 * (-plan.sinStep);
    const double originX = plan.originX;
    for (size_t column = 0; column < columns; ++column) {
        const double k = static_cast<double>(column);
        const double fx = (k * plan.cosStep + rowX) + originX;
        const int32_t ix = truncToInt32(std::floor(fx));
        // The four taps are ix - 1 to ix + 2, so both ends must be in the row. For a width of 8,
        // ix may be 1 to 5, and 5 reads samples 4 to 7.
        const bool inside = ix > 0 && ix < source.width - 2;
        // Outside columns still go through the row pass, reading samples 0 to 3. These exist
        // because the fill skips that pass unless some column is inside, which takes a width of at
        // least 4. The mask later drops the result.
        work.firstSamples[column] = inside ? ix - 1 : 0;
        work.columnMasks[column] = inside ? -1 : 0;
        work.fractions[column] = fx - static_cast<double>(ix);
        // ORed onto the incoming value, so a work object used before must be released first or an
        // old true would remain.
        work.anyColumnInside = work.anyColumnInside || inside;
    }
    return true;
}

void fillUnturnedCubic(UnturnedCubic& work, const SourceView& source, int32_t channelCount,
                       const ResamplePlan& plan, const TargetPlanes& target) {
    const auto rowPass = geometryKernels().cubicRowPass;
    const auto columnPass = geometryKernels().cubicColumnPass;
    const size_t columns = static_cast<size_t>(plan.newWidth);
    const double sampleY = 0.0 * plan.sinStep;  // k * sinStep, the same for every k
    const double originY = plan.originY;
    for (int32_t row = 0; row < plan.newHeight; ++row) {
        const double rowY = static_cast<double>(row) * plan.cosStep;
        const double fy = (sampleY + rowY) + originY;
        const int32_t iy = truncToInt32(std::floor(fy));
        const size_t rowStart = static_cast<size_t>(row) * columns;
        // Outside rows, and rows of a source with no inside column, are all
        // outside.
        if (!(iy > 0 && iy < source.height - 2) || !work.anyColumnInside) {
            for (int32_t channel = 0; channel < channelCount; ++channel) {
                if (target.narrow()) {
                    std::fill_n(target.plane<uint8_t>(channel) + rowStart, columns,
                                static_cast<uint8_t>(plan.outsideValue));
                } else {
                    std::fill_n(target.plane<int32_t>(channel) + rowStart, columns,
                                plan.outsideValue);
                }
            }
            continue;
        }
        const double ty = fy - static_cast<double>(iy);
        // Slot s % 4 holds passed source row s; rows iy - 1 .. iy + 2 take
        // four different slots.
        for (int64_t sourceRow = iy - 1; sourceRow <= iy + 2; ++sourceRow) {
            const int64_t slot = sourceRow & 3;
            // Successive output rows mostly share source rows. With iy = 5, rows 4 to 7 fill slots
            // 0 to 3; at iy = 6 just row 8 is new and replaces row 4 in slot 0.
            if (work.slotRows[slot] == sourceRow) {
                continue;
            }
            for (int32_t channel = 0; channel < channelCount; ++channel) {
                const uint8_t* samples =
                    source.plane<uint8_t>(channel) +
                    static_cast<ptrdiff_t>(sourceRow) * source.width * source.sampleSize;
                // Layout is channel, then slot, then column: with 100 columns, channel 2 and slot
                // 1 start at (2 * 4 + 1) * 100 = 900.
                double* passed = work.passedRows + (static_cast<size_t>(channel) * 4 + slot) * columns;
                rowPass(samples, source.sampleSize, work.firstSamples, work.fractions,
                        plan.newWidth, passed);
            }
            // One record serves all channels, so it is set after the last channel's row has been
            // passed.
            work.slotRows[slot] = sourceRow;
        }
        for (int32_t channel = 0; channel < channelCount; ++channel) {
            const double* base = work.passedRows + static_cast<size_t>(channel) * 4 * columns;
            const double* rows[4];
            for (int64_t j = 0; j < 4; ++j) {
                // Puts the slots back in source order, top row first: for iy = 6 the rows 5, 6, 7,
                // 8 come from slots 1, 2, 3, 0.
                rows[j] = base + static_cast<size_t>((iy - 1 + j) & 3) * columns;
            }
            // Addressed in bytes, since the sample size is known at run time and the column pass
            // takes an untyped pointer.
            uint8_t* out = target.plane<uint8_t>(channel) + rowStart * target.sampleSize;
            columnPass(rows, ty, work.columnMasks, plan.outsideValue, plan.newWidth, out,
                       target.sampleSize);
        }
    }
}

namespace {

template <typename Sample>
void rowPass(const Sample* sourceRow, const int32_t* firstSamples, const double* fractions,
             int32_t count, double* out) {
    for (int32_t k = 0; k < count; ++k) {
        // The stored index is ix - 1; adding 1 gives back ix, the sample that the fraction is
        // measured from.
        out[k] = kernel_detail::catmullRomRow(sourceRow, firstSamples[k] + 1, fractions[k]);
    }
}

template <typename Target>
void columnPass(const double* const rows[4], double t, const int32_t* masks, int32_t outside,
                int32_t count, Target* out) {
    for (int32_t k = 0; k < count; ++k) {
        const double r0 = rows[0][k];
        const double r1 = rows[1][k];
        const double r2 = rows[2][k];
        const double r3 = rows[3][k];
        const double result = kernel_detail::catmullRom(r0, r1, r2, r3, r1 - r2, r2 - r0, t);
        // A mask of -1 keeps the clamped result and 0 keeps the outside value, without a branch:
        // 260 becomes 255 under -1, while under 0 the outside value is stored unclamped, cut to
        // the target's width.
        out[k] = static_cast<Target>((kernel_detail::clampToByte(truncToInt32(result)) & masks[k]) |
                                     (outside & ~masks[k]));
    }
}

}  // namespace

// Any size other than kNarrowSample is read as 32-bit samples.
void cubicRowPassScalar(const void* sourceRow, int32_t sampleSize, const int32_t* firstSamples,
                        const double* fractions, int32_t count, double* out) {
    if (sampleSize == kNarrowSample) {
        rowPass(static_cast<const uint8_t*>(sourceRow), firstSamples, fractions, count, out);
    } else {
        rowPass(static_cast<const int32_t*>(sourceRow), firstSamples, fractions, count, out);
    }
}

void cubicColumnPassScalar(const double* const rows[4], double t, const int32_t* masks,
                           int32_t outside, int32_t count, void* out, int32_t sampleSize) {
    if (sampleSize == kNarrowSample) {
        columnPass(rows, t, masks, outside, count, static_cast<uint8_t*>(out));
    } else {
        columnPass(rows, t, masks, outside, count, static_cast<int32_t*>(out));
    }
}

}  // namespace pixwell

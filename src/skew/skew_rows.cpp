// The skew row kernels at the base level.
#include "skew/kernels.h"
#include "skew/skew_rows.h"

namespace pixwell {

void addClampedRow(const int32_t* values, int32_t count, int32_t* sums) {
    skew_rows::addClampedRow(values, count, sums);
}

void addByteRow(const uint8_t* values, int32_t count, int32_t* sums) {
    skew_rows::addByteRow(values, count, sums);
}

// Reads padded[0] to padded[rows + 1] and adds to rows + 1 profile entries: with fraction 4, entry
// y gains 12 * padded[y + 1] + 4 * padded[y].
void addStripToProfile(const int32_t* padded, int32_t rows, int32_t fraction, int32_t* profile) {
    skew_rows::addStripToProfile(padded, rows, fraction, profile);
}

uint64_t profileContrast(const int32_t* profile, int32_t length) {
    return skew_rows::profileContrast(profile, length);
}

// Works in place: fine holds the box sums afterwards, so its input values are lost.
uint64_t smoothedContrast(int32_t* fine, int64_t length) {
    return skew_rows::smoothedContrast(fine, length);
}

// Reads count * reduction sums; the 32-bit product shifted right by 24 keeps the index into
// weights within 0 to 255.
void weighCells(const int32_t* sums, int32_t reduction, int32_t count, uint32_t reciprocal,
                const uint8_t* weights, uint8_t* cells) {
    skew_rows::weighCells(sums, reduction, count, reciprocal, weights, cells);
}

}  // namespace pixwell

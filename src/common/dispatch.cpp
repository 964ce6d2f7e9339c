/*
 * Builds the table of row kernels for a vector level and holds the one instance that the process
 * uses. Construction starts from a complete scalar table and overwrites entries level by level, so
 * an entry without a variant at the chosen level keeps the best one below it. The shared table
 * begins as the scalar one and is replaced once during initialisation with the table for this
 * processor. After that, readers get a const reference to it, while the detail accessor exposes
 * the same object for writing. Nothing here locks, so a replacement must not overlap with readers.
 */
#include "common/dispatch.h"

#include "binarize/adaptive_rows.h"

#include "convert/convert.h"
#include "filters/sharpen.h"
#include "filters/sharpness.h"
#include "geometry/resample_unturned.h"
#include "image/packed_rows.h"

namespace pixwell {
namespace {

// The initialisers are positional and must follow the field order of RowKernels. The compiler
// catches most misplacements by signature, but not all: grayRow and reversePixelBytes3 have the
// same type, so swapping them would compile. The plain sharpen5 functions also fill the streaming
// slots, since those promise the same values and differ only in how they write. The last three
// fields, for byte rows, are not listed and take their default member initialisers.
constexpr RowKernels kScalarKernels{VectorLevel::scalar,
                                    sharpen5Row,
                                    sharpen5Row,
                                    sharpen9Row,
                                    sharpen5RowNarrow,
                                    sharpen5RowNarrow,
                                    sharpen5RowWideToNarrow,
                                    sharpen9RowNarrow,
                                    accumulateRowEnergiesScalar,
                                    resampleRowScalarWhole,
                                    cubicRowPassScalar,
                                    cubicColumnPassScalar,
                                    grayRow,
                                    loadPackedRow3,
                                    storePackedRow3,
                                    reversePixelBytes3,
                                    countDarkPixels,
                                    addDarkPixels,
                                    addClampedRow,
                                    addStripToProfile,
                                    profileContrast,
                                    smoothedContrast,
                                    weighCells,
                                    thresholdRow,
                                    updateColumns,
                                    adaptiveRow,
                                    maxVarianceRow,
                                    windowRowSums,
                                    loadPackedRow3Narrow,
                                    storePackedRow3Narrow};

}  // namespace

RowKernels rowKernelsFor(VectorLevel wanted) {
    // The lower of the two levels wins: avx512 wanted on an avx2 processor gives avx2, and sse2
    // wanted on an avx512 processor stays sse2.
    const VectorLevel processor = processorVectorLevel();
    const VectorLevel level = wanted < processor ? wanted : processor;
    RowKernels kernels = kScalarKernels;
    // Records the level after capping, so a caller can see that it got less than it asked for. It
    // is an upper bound for the entries, not the variant of each one.
    kernels.level = level;
#if PIXWELL_HAVE_X86_VARIANTS
    // The blocks are separate tests in ascending order, not alternatives: avx512 passes through
    // all three, and the last assignment to an entry stays. Entries not named here, such as
    // grayRow, remain scalar at sse2.
    if (level >= VectorLevel::sse2) {
        kernels.sharpen5Row = sharpen5RowSse2;
        kernels.sharpen5RowStreaming = sharpen5RowStreamingSse2;
        kernels.sharpen9Row = sharpen9RowSse2;
        kernels.sharpen5RowNarrow = sharpen5RowNarrowSse2;
        kernels.sharpen5RowNarrowStreaming = sharpen5RowNarrowStreamingSse2;
        kernels.sharpen5RowWideToNarrow = sharpen5RowWideToNarrowSse2;
        kernels.sharpen9RowNarrow = sharpen9RowNarrowSse2;
        kernels.accumulateRowEnergies = accumulateRowEnergiesSse2;
        kernels.countDarkPixels = countDarkPixelsSse2;
        kernels.addDarkPixels = addDarkPixelsSse2;
        kernels.thresholdRow = thresholdRowSse2;
        kernels.loadPackedRow3Narrow = loadPackedRow3NarrowSse2;
        kernels.storePackedRow3Narrow = storePackedRow3NarrowSse2;
        kernels.countDarkBytes = countDarkBytesSse2;
        kernels.addDarkBytes = addDarkBytesSse2;
    }
    // This block sets every function pointer in the table, so from avx2 upwards no scalar or SSE2
    // entry is left.
    if (level >= VectorLevel::avx2) {
        kernels.sharpen5Row = sharpen5RowAvx2;
        kernels.sharpen5RowStreaming = sharpen5RowStreamingAvx2;
        kernels.sharpen9Row = sharpen9RowAvx2;
        kernels.sharpen5RowNarrow = sharpen5RowNarrowAvx2;
        kernels.sharpen5RowNarrowStreaming = sharpen5RowNarrowStreamingAvx2;
        kernels.sharpen5RowWideToNarrow = sharpen5RowWideToNarrowAvx2;
        kernels.sharpen9RowNarrow = sharpen9RowNarrowAvx2;
        kernels.accumulateRowEnergies = accumulateRowEnergiesAvx2;
        kernels.resampleRow = resampleRowAvx2;
        kernels.cubicRowPass = cubicRowPassAvx2;
        kernels.cubicColumnPass = cubicColumnPassAvx2;
        kernels.grayRow = grayRowAvx2;
        kernels.loadPackedRow3 = loadPackedRow3Avx2;
        kernels.storePackedRow3 = storePackedRow3Avx2;
        kernels.reversePixelBytes3 = reversePixelBytes3Avx2;
        kernels.countDarkPixels = countDarkPixelsAvx2;
        kernels.addDarkPixels = addDarkPixelsAvx2;
        kernels.skewAddClampedRow = addClampedRowAvx2;
        kernels.skewAddStripToProfile = addStripToProfileAvx2;
        kernels.skewProfileContrast = profileContrastAvx2;
        kernels.skewSmoothedContrast = smoothedContrastAvx2;
        kernels.skewWeighCells = weighCellsAvx2;
        kernels.thresholdRow = thresholdRowAvx2;
        kernels.updateColumns = updateColumnsAvx2;
        kernels.adaptiveRow = adaptiveRowAvx2;
        kernels.maxVarianceRow = maxVarianceRowAvx2;
        kernels.windowRowSums = windowRowSumsAvx2;
        kernels.loadPackedRow3Narrow = loadPackedRow3NarrowAvx2;
        kernels.storePackedRow3Narrow = storePackedRow3NarrowAvx2;
        kernels.countDarkBytes = countDarkBytesAvx2;
        kernels.addDarkBytes = addDarkBytesAvx2;
        kernels.skewAddByteRow = addByteRowAvx2;
    }
    // Only some entries have a variant here. The others, thresholdRow among them, keep the AVX2
    // function from the block above, which is why this block must come last.
    if (level >= VectorLevel::avx512) {
        kernels.sharpen5Row = sharpen5RowAvx512;
        kernels.sharpen5RowStreaming = sharpen5RowStreamingAvx512;
        kernels.sharpen9Row = sharpen9RowAvx512;
        kernels.sharpen5RowNarrow = sharpen5RowNarrowAvx512;
        kernels.sharpen5RowNarrowStreaming = sharpen5RowNarrowStreamingAvx512;
        kernels.sharpen5RowWideToNarrow = sharpen5RowWideToNarrowAvx512;
        kernels.sharpen9RowNarrow = sharpen9RowNarrowAvx512;
        kernels.accumulateRowEnergies = accumulateRowEnergiesAvx512;
        kernels.resampleRow = resampleRowAvx512;
        kernels.cubicRowPass = cubicRowPassAvx512;
        kernels.cubicColumnPass = cubicColumnPassAvx512;
        kernels.adaptiveRow = adaptiveRowAvx512;
        kernels.maxVarianceRow = maxVarianceRowAvx512;
    }
#endif
    return kernels;
}

namespace {

// The scalar kernels from the start (no initialisation order to get
// wrong: a call from another object's initialiser finds them, and they give
// the same bits), raised to the processor's level while the library loads,
// before any host call can arrive. Not a function-local static: its guard's
// error path drags the runtime's formatted output, with x87 code, into the
// Windows DLL.
constinit RowKernels installed = kScalarKernels;
// The comma expression runs the assignment for its effect and yields true just to give the
// constant a value. It must stay below the definition of the table it writes.
[[maybe_unused]] const bool installedAtLoad =
    (installed = rowKernelsFor(processorVectorLevel()), true);

}  // namespace

namespace dispatch_detail {

// The same object that rowKernels() returns, but writable: an assignment through it shows at once
// in references already held, while function pointers copied out earlier stay as they were.
RowKernels& installedRowKernels() { return installed; }

}  // namespace dispatch_detail

const RowKernels& rowKernels() { return installed; }

}  // namespace pixwell

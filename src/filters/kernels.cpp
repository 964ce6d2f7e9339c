/*
 * Maps a vector level to a full set of sharpening and energy kernels and holds the set that the
 * filters call through. The table starts with the scalar kernels and is then handed, together with
 * the mapping, to the dispatch code while globals are initialized. Filters fetch it through one
 * accessor and pick the entry for their storage form.
 */
#include "filters/kernels.h"

#include "common/dispatch.h"

namespace pixwell {
namespace {

constexpr FilterKernels kernelsFor([[maybe_unused]] VectorLevel level) {
    // There is no scalar streaming kernel, so both streaming entries repeat the ordinary ones;
    // sharpen5Kernel can then choose streaming by plane size alone, at any level.
    FilterKernels kernels{
        .sharpen5Row = sharpen5Row,
        .sharpen5RowStreaming = sharpen5Row,
        .sharpen5RowNarrow = sharpen5RowNarrow,
        .sharpen5RowNarrowStreaming = sharpen5RowNarrow,
        .sharpen5RowWideToNarrow = sharpen5RowWideToNarrow,
        .sharpen9Row = sharpen9Row,
        .sharpen9RowNarrow = sharpen9RowNarrow,
        .sharpen5RowMidToNarrow = sharpen5RowMidToNarrow,
        .sharpen9RowMid = sharpen9RowMid,
        .accumulateRowEnergies = accumulateRowEnergiesScalar,
    };
#if PIXWELL_HAVE_X86_VARIANTS
    // The tests build on each other and rely on VectorLevel ascending from scalar to avx512: at
    // avx2 this block runs first and the next overwrites its entries. The widest variant must
    // therefore stay last.
    if (level >= VectorLevel::sse2) {
        kernels.sharpen5Row = sharpen5RowSse2;
        kernels.sharpen5RowStreaming = sharpen5RowStreamingSse2;
        kernels.sharpen5RowNarrow = sharpen5RowNarrowSse2;
        kernels.sharpen5RowNarrowStreaming = sharpen5RowNarrowStreamingSse2;
        kernels.sharpen5RowWideToNarrow = sharpen5RowWideToNarrowSse2;
        kernels.sharpen9Row = sharpen9RowSse2;
        kernels.sharpen9RowNarrow = sharpen9RowNarrowSse2;
        kernels.sharpen5RowMidToNarrow = sharpen5RowMidToNarrowSse2;
        kernels.sharpen9RowMid = sharpen9RowMidSse2;
        kernels.accumulateRowEnergies = accumulateRowEnergiesSse2;
    }
    if (level >= VectorLevel::avx2) {
        kernels.sharpen5Row = sharpen5RowAvx2;
        kernels.sharpen5RowStreaming = sharpen5RowStreamingAvx2;
        kernels.sharpen5RowNarrow = sharpen5RowNarrowAvx2;
        kernels.sharpen5RowNarrowStreaming = sharpen5RowNarrowStreamingAvx2;
        kernels.sharpen5RowWideToNarrow = sharpen5RowWideToNarrowAvx2;
        kernels.sharpen9Row = sharpen9RowAvx2;
        kernels.sharpen9RowNarrow = sharpen9RowNarrowAvx2;
        kernels.sharpen5RowMidToNarrow = sharpen5RowMidToNarrowAvx2;
        kernels.sharpen9RowMid = sharpen9RowMidAvx2;
        kernels.accumulateRowEnergies = accumulateRowEnergiesAvx2;
    }
    if (level >= VectorLevel::avx512) {
        kernels.sharpen5Row = sharpen5RowAvx512;
        kernels.sharpen5RowStreaming = sharpen5RowStreamingAvx512;
        kernels.sharpen5RowNarrow = sharpen5RowNarrowAvx512;
        kernels.sharpen5RowNarrowStreaming = sharpen5RowNarrowStreamingAvx512;
        kernels.sharpen5RowWideToNarrow = sharpen5RowWideToNarrowAvx512;
        kernels.sharpen9Row = sharpen9RowAvx512;
        kernels.sharpen9RowNarrow = sharpen9RowNarrowAvx512;
        kernels.sharpen5RowMidToNarrow = sharpen5RowMidToNarrowAvx512;
        kernels.sharpen9RowMid = sharpen9RowMidAvx512;
        kernels.accumulateRowEnergies = accumulateRowEnergiesAvx512;
    }
#endif
    return kernels;
}

// Constant initialization puts valid pointers here before any dynamic initializer runs, so a
// filter called that early gets scalar kernels rather than null.
constinit FilterKernels installed = kernelsFor(VectorLevel::scalar);
constinit JoinedKernels joined = joinedKernels<kernelsFor>(installed);
// The bool itself is not used; it exists so that its initializer calls joinDispatch. It must
// follow the two objects above.
[[maybe_unused]] const bool joinedAtLoad = joinDispatch(joined);

}  // namespace

// Returns the table itself, not a copy. sharpen5Plane copies its pointer out before the row loop,
// so one plane is filtered by one kernel throughout.
const FilterKernels& filterKernels() { return installed; }

}  // namespace pixwell

/*
 * Keeps the table of row kernels that binarizeKernels hands out. It starts out scalar and is
 * joined at load to the shared dispatch, together with kernelsFor, which builds the table for a
 * level.
 */
#include "binarize/kernels.h"

#include "common/dispatch.h"

namespace pixwell {
namespace {

constexpr BinarizeKernels kernelsFor([[maybe_unused]] VectorLevel level) {
    BinarizeKernels kernels{
        .thresholdRow = thresholdRow,
        .updateColumns = updateColumns,
        .windowRowSums = windowRowSums,
        .adaptiveRow = adaptiveRow,
        .maxVarianceRow = maxVarianceRow,
    };
#if PIXWELL_HAVE_X86_VARIANTS
    // Levels are tested in rising order and later ones overwrite, so at avx512 adaptiveRow is the
    // AVX-512 variant while thresholdRow stays at AVX2.
    if (level >= VectorLevel::sse2) {
        kernels.thresholdRow = thresholdRowSse2;
    }
    if (level >= VectorLevel::avx2) {
        kernels.thresholdRow = thresholdRowAvx2;
        kernels.updateColumns = updateColumnsAvx2;
        kernels.windowRowSums = windowRowSumsAvx2;
        kernels.adaptiveRow = adaptiveRowAvx2;
        kernels.maxVarianceRow = maxVarianceRowAvx2;
    }
    if (level >= VectorLevel::avx512) {
        kernels.adaptiveRow = adaptiveRowAvx512;
        kernels.maxVarianceRow = maxVarianceRowAvx512;
    }
#endif
    return kernels;
}

// Constant initialization: callers running before joinedAtLoad already find the scalar kernels.
constinit BinarizeKernels installed = kernelsFor(VectorLevel::scalar);
constinit JoinedKernels joined = joinedKernels<kernelsFor>(installed);
[[maybe_unused]] const bool joinedAtLoad = joinDispatch(joined);

}  // namespace

const BinarizeKernels& binarizeKernels() { return installed; }

}  // namespace pixwell

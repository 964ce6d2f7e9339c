/*
 * Keeps the one table of row kernels that the skew measure calls through, built by kernelsFor for
 * a given vector level and handed to the common dispatch together with that function.
 */
#include "skew/kernels.h"

#include "common/dispatch.h"

namespace pixwell {
namespace {

constexpr SkewKernels kernelsFor([[maybe_unused]] VectorLevel level) {
    SkewKernels kernels{
        .addClampedRow = addClampedRow,
        .addByteRow = addByteRow,
        .addStripToProfile = addStripToProfile,
        .profileContrast = profileContrast,
        .smoothedContrast = smoothedContrast,
        .weighCells = weighCells,
    };
#if PIXWELL_HAVE_X86_VARIANTS
    // Levels above AVX2 take these variants too.
    if (level >= VectorLevel::avx2) {
        kernels.addClampedRow = addClampedRowAvx2;
        kernels.addByteRow = addByteRowAvx2;
        kernels.addStripToProfile = addStripToProfileAvx2;
        kernels.profileContrast = profileContrastAvx2;
        kernels.smoothedContrast = smoothedContrastAvx2;
        kernels.weighCells = weighCellsAvx2;
    }
#endif
    return kernels;
}

// Constant initialization puts the scalar kernels in place before dynamic initializers run, so
// even an early caller finds no null entry.
constinit SkewKernels installed = kernelsFor(VectorLevel::scalar);
constinit JoinedKernels joined = joinedKernels<kernelsFor>(installed);
[[maybe_unused]] const bool joinedAtLoad = joinDispatch(joined);

}  // namespace

const SkewKernels& skewKernels() { return installed; }

}  // namespace pixwell

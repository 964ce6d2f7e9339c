/*
 * Chooses the row resampler and the two cubic passes by vector level and hands them out through
 * one shared table. The table starts with the scalar functions, and load-time initialization
 * passes it on to the dispatch code together with kernelsFor.
 */
#include "geometry/kernels.h"

#include "common/dispatch.h"

namespace pixwell {
namespace {

constexpr GeometryKernels kernelsFor([[maybe_unused]] VectorLevel level) {
    GeometryKernels kernels{
        .resampleRow = resampleRowScalarWhole,
        .cubicRowPass = cubicRowPassScalar,
        .cubicColumnPass = cubicColumnPassScalar,
    };
#if PIXWELL_HAVE_X86_VARIANTS
    if (level >= VectorLevel::avx2) {
        kernels.resampleRow = resampleRowAvx2;
        kernels.cubicRowPass = cubicRowPassAvx2;
        kernels.cubicColumnPass = cubicColumnPassAvx2;
    }
    // Must follow the avx2 test: an avx512 level passes both, and the later assignments win.
    if (level >= VectorLevel::avx512) {
        kernels.resampleRow = resampleRowAvx512;
        kernels.cubicRowPass = cubicRowPassAvx512;
        kernels.cubicColumnPass = cubicColumnPassAvx512;
    }
#endif
    return kernels;
}

// Constant initialization makes the scalar entries usable even by initializers that run before
// joinedAtLoad.
constinit GeometryKernels installed = kernelsFor(VectorLevel::scalar);
constinit JoinedKernels joined = joinedKernels<kernelsFor>(installed);
[[maybe_unused]] const bool joinedAtLoad = joinDispatch(joined);

}  // namespace

const GeometryKernels& geometryKernels() { return installed; }

}  // namespace pixwell

/*
 * Keeps the table through which grayRows gets its row kernel, filled with the scalar one at
 * constant initialization, so the pointer is set before any dynamic initializer runs.
 */
#include "convert/kernels.h"

#include "common/dispatch.h"

namespace pixwell {
namespace {

constexpr ConvertKernels kernelsFor([[maybe_unused]] VectorLevel level) {
    ConvertKernels kernels{
        .grayRow = grayRow,
    };
#if PIXWELL_HAVE_X86_VARIANTS
    // At sse2 the scalar kernel stays, as the only vector variant is AVX2.
    if (level >= VectorLevel::avx2) {
        kernels.grayRow = grayRowAvx2;
    }
#endif
    return kernels;
}

constinit ConvertKernels installed = kernelsFor(VectorLevel::scalar);
constinit JoinedKernels joined = joinedKernels<kernelsFor>(installed);
[[maybe_unused]] const bool joinedAtLoad = joinDispatch(joined);

}  // namespace

const ConvertKernels& convertKernels() { return installed; }

}  // namespace pixwell

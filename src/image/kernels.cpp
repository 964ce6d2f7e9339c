/*
 * Picks the row kernels for a vector level and hands them out as one shared table. The table
 * starts with the scalar kernels at compile time, so a caller that runs during static
 * initialization already finds valid entries.
 */
#include "image/kernels.h"

#include "common/dispatch.h"

namespace pixwell {
namespace {

constexpr ImageKernels kernelsFor([[maybe_unused]] VectorLevel level) {
    ImageKernels kernels{
        .loadPackedRow3 = loadPackedRow3,
        .storePackedRow3 = storePackedRow3,
        .reversePixelBytes3 = reversePixelBytes3,
        .loadPackedRow3Narrow = loadPackedRow3Narrow,
        .storePackedRow3Narrow = storePackedRow3Narrow,
    };
#if PIXWELL_HAVE_X86_VARIANTS
    // The checks run from the lowest level up, and later ones overwrite earlier ones: at avx2 both
    // blocks apply and the narrow entries end as Avx2, while at sse2 the other three stay scalar.
    if (level >= VectorLevel::sse2) {
        kernels.loadPackedRow3Narrow = loadPackedRow3NarrowSse2;
        kernels.storePackedRow3Narrow = storePackedRow3NarrowSse2;
    }
    if (level >= VectorLevel::avx2) {
        kernels.loadPackedRow3 = loadPackedRow3Avx2;
        kernels.storePackedRow3 = storePackedRow3Avx2;
        kernels.reversePixelBytes3 = reversePixelBytes3Avx2;
        kernels.loadPackedRow3Narrow = loadPackedRow3NarrowAvx2;
        kernels.storePackedRow3Narrow = storePackedRow3NarrowAvx2;
    }
#endif
    return kernels;
}

constinit ImageKernels installed = kernelsFor(VectorLevel::scalar);
constinit JoinedKernels joined = joinedKernels<kernelsFor>(installed);
[[maybe_unused]] const bool joinedAtLoad = joinDispatch(joined);

}  // namespace

const ImageKernels& imageKernels() { return installed; }

}  // namespace pixwell

/*
 * Keeps the table of row kernels the border search calls through and hands it out read-only.
 * constinit fills it with the scalar set at compile time, so the pointers are valid even before
 * this file's dynamic initialization, when joinDispatch is given the table's dispatch entry.
 */
#include "border/kernels.h"

#include "common/dispatch.h"

namespace pixwell {
namespace {

constexpr BorderKernels kernelsFor([[maybe_unused]] VectorLevel level) {
    BorderKernels kernels{
        .countDarkPixels = countDarkPixels,
        .addDarkPixels = addDarkPixels,
        .countDarkBytes = countDarkBytes,
        .addDarkBytes = addDarkBytes,
    };
#if PIXWELL_HAVE_X86_VARIANTS
    // Levels are tested in rising order, so at avx2 the second block replaces all four SSE2
    // entries.
    if (level >= VectorLevel::sse2) {
        kernels.countDarkPixels = countDarkPixelsSse2;
        kernels.addDarkPixels = addDarkPixelsSse2;
        kernels.countDarkBytes = countDarkBytesSse2;
        kernels.addDarkBytes = addDarkBytesSse2;
    }
    if (level >= VectorLevel::avx2) {
        kernels.countDarkPixels = countDarkPixelsAvx2;
        kernels.addDarkPixels = addDarkPixelsAvx2;
        kernels.countDarkBytes = countDarkBytesAvx2;
        kernels.addDarkBytes = addDarkBytesAvx2;
    }
#endif
    return kernels;
}

constinit BorderKernels installed = kernelsFor(VectorLevel::scalar);
constinit JoinedKernels joined = joinedKernels<kernelsFor>(installed);
[[maybe_unused]] const bool joinedAtLoad = joinDispatch(joined);

}  // namespace

const BorderKernels& borderKernels() { return installed; }

}  // namespace pixwell

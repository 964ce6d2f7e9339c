// The vector instruction sets the library has kernels for, and the highest
// one this processor runs. Whether the build holds the x86 variants (the
// *_sse2, *_avx2 and *_avx512 files) is decided once by the build system,
// which defines PIXWELL_HAVE_X86_VARIANTS for the library and its tests.
#pragma once

#include <cstdint>

#ifndef PIXWELL_HAVE_X86_VARIANTS
#error "PIXWELL_HAVE_X86_VARIANTS comes from the build (src/CMakeLists.txt)"
#endif

namespace pixwell {

// Ordered: every level includes the ones below it. avx512 stands for the
// F, BW, DQ and VL subsets together.
enum class VectorLevel : int32_t { scalar = 0, sse2 = 1, avx2 = 2, avx512 = 3 };

constexpr int32_t kVectorLevelCount = 4;

// The highest level both the processor and the operating system support
// (the latter must save the wider registers). scalar on builds without the
// x86 variants.
VectorLevel processorVectorLevel();

// "scalar", "sse2", "avx2", "avx512".
const char* vectorLevelName(VectorLevel level);

// The level of that name; false (and *level untouched) for any other name.
bool vectorLevelNamed(const char* name, VectorLevel* level);

}  // namespace pixwell

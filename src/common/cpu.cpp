#include "common/cpu.h"

#include <cstring>

namespace pixwell {

VectorLevel processorVectorLevel() {
#if PIXWELL_HAVE_X86_VARIANTS
    // The compiler's feature test also checks that the operating system
    // saves the AVX and AVX-512 register state.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx2")) {
        return VectorLevel::avx512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return VectorLevel::avx2;
    }
    // Every x86 build of the library requires SSE2.
    return VectorLevel::sse2;
#else
    return VectorLevel::scalar;
#endif
}

const char* vectorLevelName(VectorLevel level) {
    switch (level) {
        case VectorLevel::scalar: return "scalar";
        case VectorLevel::sse2: return "sse2";
        case VectorLevel::avx2: return "avx2";
        case VectorLevel::avx512: return "avx512";
    }
    return "unknown";
}

bool vectorLevelNamed(const char* name, VectorLevel* level) {
    for (int32_t k = 0; k < kVectorLevelCount; ++k) {
        const auto candidate = static_cast<VectorLevel>(k);
        if (std::strcmp(name, vectorLevelName(candidate)) == 0) {
            *level = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace pixwell

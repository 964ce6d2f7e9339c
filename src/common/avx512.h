// The x86 intrinsics for the files compiled for AVX-512, included first.
// GCC 12's headers build many AVX-512 intrinsics from "undefined" vectors
// (a variable set to itself), which its uninitialized-value warnings report
// wherever such an intrinsic is inlined deep enough; GCC 13 silences them
// inside its headers. Here they are silenced for the headers' own lines
// only: an unset value in our code is still reported.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

// Whether the build holds the x86 vector variants (files named *_sse2.cpp,
// *_avx2.cpp): only x86 builds compile them. Each operation that has
// variants picks one at run time from the processor's features.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define PIXWELL_HAVE_X86_VARIANTS 1
#else
#define PIXWELL_HAVE_X86_VARIANTS 0
#endif

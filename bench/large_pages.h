// --no_large_pages as a benchmark program's first argument: the process runs
// without transparent large pages, touching fresh memory 4 KiB at a time as
// a Windows process does. Every program takes the flag the same way.
#pragma once

#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace bench {

enum class LargePages { kept, disabled, failed };

// Takes the flag off the front of the arguments (argv[0] moves up one place,
// so argv stays the program's name and its remaining arguments). `failed`
// when the flag was given but the system cannot honour it; the reason is
// printed.
inline LargePages takeNoLargePagesFlag(int& argc, char**& argv) {
    if (argc < 2 || std::strcmp(argv[1], "--no_large_pages") != 0) {
        return LargePages::kept;
    }
#if defined(__linux__) && defined(PR_SET_THP_DISABLE)
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("prctl(PR_SET_THP_DISABLE)");
        return LargePages::failed;
    }
#else
    std::fprintf(stderr, "--no_large_pages: not available here\n");
    return LargePages::failed;
#endif
    argv[1] = argv[0];
    --argc;
    ++argv;
    return LargePages::disabled;
}

}  // namespace bench

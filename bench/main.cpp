// The library starts no threads, so its fair peer is OpenCV on one thread.
// --no_large_pages (first argument) runs the process without transparent
// large pages, as an ordinary Windows process runs: every fresh block is
// then touched 4 KiB at a time.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--no_large_pages") == 0) {
#if defined(__linux__) && defined(PR_SET_THP_DISABLE)
        if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
            std::perror("prctl(PR_SET_THP_DISABLE)");
            return 1;
        }
#else
        std::fprintf(stderr, "--no_large_pages: not available here\n");
        return 1;
#endif
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

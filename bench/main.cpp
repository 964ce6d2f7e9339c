// The library starts no threads, so its fair peer is OpenCV on one thread.
// --no_large_pages (first argument) runs the process without transparent
// large pages, as an ordinary Windows process runs: every fresh block is
// then touched 4 KiB at a time.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>

#include "large_pages.h"

int main(int argc, char** argv) {
    if (bench::takeNoLargePagesFlag(argc, argv) == bench::LargePages::failed) {
        return 1;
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

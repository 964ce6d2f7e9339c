// Page after page through one image object, every step of another size:
// the page pipeline (pipeline.h) on a framed page, turned a little into a
// window a little larger than the page. Reports per page, besides the
// time, how many blocks the library obtained (its own allocation count) and
// how many minor page faults the process took: fresh memory costs one per
// page touched. Linked against the static library for the allocation
// count. --no_large_pages (first argument) runs without transparent large
// pages, as a Windows process touches fresh memory: 4 KiB at a time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "large_pages.h"
#include "pictures.h"
#include "pipeline.h"

namespace {

int64_t minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Page {
    int32_t width;
    int32_t height;
    int32_t channels;
    const char* name;
};

// The pipeline with steps of other sizes: a turn of half a degree into a
// window 2% larger than the page, the 5-point filter at 0.4; the host reads
// each page back into one buffer it keeps.
const bench::pipeline::Variant kChain{"page memory", PIXWELL_BILINEAR, 5, 0.0087f, 1.02f, 0.4f};

bool onePage(benchmark::State& state, Pixwell* image, const bench::Picture& page,
             std::vector<uint8_t>& rows) {
    const bench::pipeline::PageTimes times = bench::pipeline::runOurs(image, page, kChain, &rows);
    if (!times.failed.empty()) {
        state.SkipWithError((times.failed + " failed").c_str());
        return false;
    }
    return true;
}

void pageAfterPage(benchmark::State& state, const Page& shape) {
    const bench::Picture& page = bench::framedPicture(shape.width, shape.height,
                                                      shape.channels, shape.width / 40);
    Pixwell* image = CreatePixwell();
    std::vector<uint8_t> rows;
    // The first pages of a run, not timed: the planes grow to the largest
    // step over two pages.
    if (!onePage(state, image, page, rows) || !onePage(state, image, page, rows)) {
        DestroyPixwell(image);
        return;
    }
    const uint64_t allocationsBefore = pixwell::allocationCount();
    const int64_t faultsBefore = minorFaults();
    for (auto _ : state) {
        if (!onePage(state, image, page, rows)) {
            break;
        }
        benchmark::ClobberMemory();
    }
    const double pages = static_cast<double>(state.iterations());
    state.counters["allocs/page"] =
        static_cast<double>(pixwell::allocationCount() - allocationsBefore) / pages;
    state.counters["faults/page"] = static_cast<double>(minorFaults() - faultsBefore) / pages;
    DestroyPixwell(image);
}

const bool registered = [] {
    static const Page pages[] = {
        {2480, 3508, 3, "A4 300 dpi RGB"},
        {2480, 3508, 1, "A4 300 dpi gray"},
        {4960, 7016, 3, "A4 600 dpi RGB"},
        {4960, 7016, 1, "A4 600 dpi gray"},
    };
    for (const Page& page : pages) {
        benchmark::RegisterBenchmark((std::string("page after page ") + page.name).c_str(),
                                     [&page](benchmark::State& state) {
                                         pageAfterPage(state, page);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    return true;
}();

}  // namespace

int main(int argc, char** argv) {
    if (bench::takeNoLargePagesFlag(argc, argv) == bench::LargePages::failed) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

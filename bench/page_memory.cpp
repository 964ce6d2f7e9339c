// Page after page through one image object, every step of another size:
// load a scanned page, turn it a little into a window a little larger than
// the page, crop its black margin, sharpen it, read it back and make it
// 1-bit. Reports per page, besides the time, how many blocks the library
// obtained (its own allocation count) and how many minor page faults the
// process took: fresh memory costs one per page touched. Linked against the
// static library for the allocation count. --no_large_pages (first
// argument) runs without transparent large pages, as a Windows process
// touches fresh memory: 4 KiB at a time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "large_pages.h"
#include "pictures.h"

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

void onePage(Pixwell* image, const bench::Picture& page, std::vector<uint8_t>& rows) {
    SetBitmap(image, page.width, page.height, page.stride, page.channels, page.bytes.data());
    // A turn of half a degree into a window 2% larger than the page.
    Resample(image, page.width * 0.5f, page.height * 0.5f, page.width * 1.02f,
             page.height * 1.02f, 0.0087f, 1.0f, PIXWELL_BILINEAR);
    RemoveBlackMargin(image);
    Sharpen5(image, 0.4f);
    int32_t width = 0, height = 0;
    GetBitmap(image, &width, &height, 0, 0, nullptr);
    const int32_t stride = (width * 3 + 3) & ~3;
    rows.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
    GetBitmap(image, nullptr, nullptr, stride, 3, rows.data());
    if (page.channels == 3) {
        std::free(ConvertBmp24bpp_to_1bpp(width, height, stride, 3, rows.data()));
    }
}

void pageAfterPage(benchmark::State& state, const Page& shape) {
    const bench::Picture& page = bench::framedPicture(shape.width, shape.height,
                                                      shape.channels, shape.width / 40);
    Pixwell* image = CreatePixwell();
    std::vector<uint8_t> rows;
    // The first pages of a run, not timed: the planes grow to the largest
    // step over two pages.
    onePage(image, page, rows);
    onePage(image, page, rows);
    const uint64_t allocationsBefore = pixwell::allocationCount();
    const int64_t faultsBefore = minorFaults();
    for (auto _ : state) {
        onePage(image, page, rows);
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

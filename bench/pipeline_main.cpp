// One pipeline run in a process of its own, so that its peak memory is its
// own; scripts/bench pipeline starts these in interleaved rounds.
//   pixwell_pipeline [--no_large_pages] [--scan=KIND] SIDE MODE WIDTH HEIGHT CHANNELS DPI
//                    VARIANT COUNT
// SIDE: ours, or opencv (native build only). MODE: pipeline (COUNT pages
// through VARIANT, cubic5 or bilinear9, with one object) or warm (every
// operation alone, COUNT timed calls each; VARIANT is not used). Prints JSON:
// the times in milliseconds, and the resident memory in KiB once the page is
// built (before the first call) and at its peak. --no_large_pages runs the
// process without transparent large pages, as an ordinary Windows process.
// --scan=clean|noisy-edge|dark-bed picks the page (pipeline.h; clean when
// not given).
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <fstream>
#endif
#include "image_object.h"
#include "large_pages.h"
#include "pipeline.h"
#if defined(PIXWELL_PIPELINE_OPENCV)
#include <opencv2/core.hpp>

#include "pipeline_cv.h"
#endif

namespace {

using namespace bench::pipeline;

struct Memory {
    long long residentKib = 0;
    long long peakKib = 0;
};

Memory memoryNow() {
    Memory memory;
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters = {};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        memory.residentKib = static_cast<long long>(counters.WorkingSetSize / 1024);
        memory.peakKib = static_cast<long long>(counters.PeakWorkingSetSize / 1024);
    }
#else
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> memory.residentKib;
            break;
        }
    }
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    memory.peakKib = usage.ru_maxrss;
#endif
    return memory;
}

void printString(const std::string& text) {
    std::printf("\"");
    for (const char c : text) {
        std::printf(c == '"' || c == '\\' ? "\\%c" : "%c", c);
    }
    std::printf("\"");
}

void printSteps(const Variant& variant, int32_t channels, bool openCv) {
    std::printf("\"steps\": [");
    for (int step = 0; step < kStepCount; ++step) {
        std::printf("%s", step ? ", " : "");
#if defined(PIXWELL_PIPELINE_OPENCV)
        if (openCv) {
            printString(openCvStepName(static_cast<Step>(step), variant, channels));
            continue;
        }
#endif
        (void)openCv;
        printString(stepName(static_cast<Step>(step), variant, channels));
    }
    std::printf("],\n");
}

int usage() {
    std::fprintf(stderr,
                 "usage: pixwell_pipeline [--no_large_pages] [--scan=clean|noisy-edge|dark-bed] "
                 "ours|opencv pipeline|warm WIDTH HEIGHT CHANNELS DPI cubic5|bilinear9 COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::takeNoLargePagesFlag(argc, argv) == bench::LargePages::failed) {
        return 1;
    }
    ScanKind kind = ScanKind::clean;
    if (argc > 1 && std::string(argv[1]).rfind("--scan=", 0) == 0) {
        if (!scanKindNamed(std::string(argv[1]).substr(7), kind)) {
            return usage();
        }
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    if (argc != 9) {
        return usage();
    }
    const std::string side = argv[1], mode = argv[2];
    const int32_t width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const int32_t channels = std::atoi(argv[5]), dpi = std::atoi(argv[6]);
    const Variant* variant = findVariant(argv[7]);
    const int count = std::atoi(argv[8]);
    bool openCv = side == "opencv";
#if defined(PIXWELL_PIPELINE_OPENCV)
    cv::setNumThreads(1);
#else
    if (openCv) {
        return usage();
    }
#endif
    if ((side != "ours" && !openCv) || (mode != "pipeline" && mode != "warm") ||
        variant == nullptr || width < 1 || height < 1 || (channels != 1 && channels != 3) ||
        dpi < 1 || count < 1) {
        return usage();
    }
    const bench::Picture page = scannedPage(width, height, channels, dpi, kind);
    const Memory held = memoryNow();

    std::printf("{\"side\": \"%s\", \"mode\": \"%s\", \"variant\": \"%s\", \"scan\": \"%s\",\n",
                side.c_str(), mode.c_str(), variant->name, scanKindName(kind));
    std::printf("\"width\": %d, \"height\": %d, \"channels\": %d,\n", width, height, channels);
    if (mode == "pipeline") {
        printSteps(*variant, channels, openCv);
        std::printf("\"pages\": [\n");
        bench::ImageObject object;  // the host's one object, for every page
        for (int n = 0; n < count; ++n) {
#if defined(PIXWELL_PIPELINE_OPENCV)
            const PageTimes times = openCv ? runOpenCv(page, *variant)
                                           : runOurs(object.image, page, *variant);
#else
            const PageTimes times = runOurs(object.image, page, *variant);
#endif
            std::printf("  {\"page\": %.4f, \"steps\": [", times.page);
            for (int step = 0; step < kStepCount; ++step) {
                std::printf("%s%.4f", step ? ", " : "", times.step[step]);
            }
            std::printf("], \"size\": [%d, %d], \"failed\": ", times.width, times.height);
            if (times.failed.empty()) {
                std::printf("null");
            } else {
                printString(times.failed);
            }
            std::printf("}%s\n", n + 1 < count ? "," : "");
            if (!times.failed.empty()) {
                break;
            }
        }
        std::printf("],\n");
    } else {
#if defined(PIXWELL_PIPELINE_OPENCV)
        const std::vector<WarmTime> list = openCv ? warmOpenCv(page, count) : warmOurs(page, count);
#else
        const std::vector<WarmTime> list = warmOurs(page, count);
#endif
        std::printf("\"warm\": [");
        for (size_t n = 0; n < list.size(); ++n) {
            std::printf("%s{\"name\": ", n ? ", " : "");
            printString(list[n].name);
            std::printf(", \"ms\": %.4f}", list[n].milliseconds);
        }
        std::printf("],\n");
    }
    const Memory end = memoryNow();
    std::printf("\"held_kib\": %lld, \"peak_kib\": %lld}\n", held.residentKib, end.peakKib);
    return 0;
}

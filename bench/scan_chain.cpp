// A scanned page through the steps after a turn, in a process of its own so
// that its peak memory is its own; scripts/bench scans starts these in
// interleaved rounds, with this build's library and, when asked, another
// build's (the same program, another libPixwellAPI.so).
//   pixwell_scan_chain KIND WIDTH HEIGHT CHANNELS METHOD CALLS
// KIND: clean, noisy-edge or dark-bed (pipeline.h). METHOD: the turn's
// kernel (1 bilinear, 3 cubic). The chain: load, turn one degree, trim the
// black margin, Sharpen9, read back; its peak resident memory, then each
// step after the turn alone, CALLS timed calls each, every one on a fresh
// input made untimed. Prints one JSON object: milliseconds and KiB.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "image_object.h"
#include "pipeline.h"

namespace {

using namespace bench::pipeline;

long long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long long kib = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> kib;
            break;
        }
    }
    return kib;
}

long long peakKib() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Steps {
    const bench::Picture& page;
    int32_t method;
    std::vector<uint8_t> rows;

    int32_t load(Pixwell* image) const {
        bench::load(image, page);
        return 0;
    }
    int32_t turn(Pixwell* image) const {
        return Resample(image, page.width * 0.5f, page.height * 0.5f,
                        static_cast<float>(page.width), static_cast<float>(page.height),
                        kTurnAngle, 1.0f, method);
    }
    int32_t store(Pixwell* image) {
        int32_t width = 0, height = 0;
        GetBitmap(image, &width, &height, 0, page.channels, nullptr);
        rows.resize(static_cast<size_t>(width) * height * page.channels);
        return GetBitmap(image, nullptr, nullptr, width * page.channels, page.channels,
                         rows.data());
    }
};

void printTimes(const char* name, const std::vector<double>& times, bool last) {
    std::printf("\"%s\": [", name);
    for (size_t i = 0; i < times.size(); ++i) {
        std::printf("%s%.4f", i ? ", " : "", times[i]);
    }
    std::printf("]%s", last ? "" : ", ");
}

}  // namespace

int main(int argc, char** argv) {
    ScanKind kind;
    if (argc != 7 || !scanKindNamed(argv[1], kind)) {
        std::fprintf(stderr, "usage: %s clean|noisy-edge|dark-bed WIDTH HEIGHT CHANNELS "
                             "METHOD CALLS\n", argv[0]);
        return 2;
    }
    const int32_t width = std::atoi(argv[2]);
    const int32_t height = std::atoi(argv[3]);
    const int32_t channels = std::atoi(argv[4]);
    const int32_t method = std::atoi(argv[5]);
    const int calls = std::atoi(argv[6]);
    const int32_t dpi = width >= 4000 ? 600 : 300;
    const bench::Picture page = scannedPage(width, height, channels, dpi, kind);
    Steps steps{page, method, {}};
    const long long pageKib = residentKib();

    // The chain once, as a host runs it; its peak is the process's so far.
    bench::ImageObject chain;
    const auto timed = [](auto step) {
        const auto start = Clock::now();
        const int32_t result = step();
        return result == 0 ? millisecondsSince(start) : -1.0;
    };
    steps.load(chain.image);
    const double turnMs = timed([&] { return steps.turn(chain.image); });
    const double trimMs = timed([&] { return RemoveBlackMargin(chain.image); });
    const double sharpenMs = timed([&] { return Sharpen9(chain.image, kAmount); });
    const double storeMs = timed([&] { return steps.store(chain.image); });
    const long long chainPeakKib = peakKib();

    // Each step alone, warm: one untimed call first, then the timed ones,
    // each on its input made afresh (untimed) in the same object.
    bench::ImageObject object;
    const auto warm = [&](auto prepare, auto run) {
        std::vector<double> times;
        for (int call = 0; call <= calls; ++call) {
            prepare();
            const auto start = Clock::now();
            run();
            if (call > 0) {
                times.push_back(millisecondsSince(start));
            }
        }
        return times;
    };
    const auto loaded = [&] { steps.load(object.image); };
    const auto turned = [&] { loaded(); steps.turn(object.image); };
    const auto trimmed = [&] { turned(); RemoveBlackMargin(object.image); };
    const std::vector<double> turnTimes = warm(loaded, [&] { steps.turn(object.image); });
    const std::vector<double> trimTimes = warm(turned, [&] { RemoveBlackMargin(object.image); });
    const std::vector<double> sharpen9Times =
        warm(trimmed, [&] { Sharpen9(object.image, kAmount); });
    const std::vector<double> sharpen5Times =
        warm(trimmed, [&] { Sharpen5(object.image, kAmount); });
    const std::vector<double> storeTimes = warm(trimmed, [&] { steps.store(object.image); });

    std::printf("{\"kind\": \"%s\", \"width\": %d, \"height\": %d, \"channels\": %d, "
                "\"method\": %d, ",
                scanKindName(kind), width, height, channels, method);
    std::printf("\"chain\": {\"turn\": %.4f, \"trim\": %.4f, \"sharpen9\": %.4f, "
                "\"store\": %.4f}, ",
                turnMs, trimMs, sharpenMs, storeMs);
    std::printf("\"pageKib\": %lld, \"chainPeakKib\": %lld, \"warm\": {", pageKib, chainPeakKib);
    printTimes("Resample", turnTimes, false);
    printTimes("RemoveBlackMargin", trimTimes, false);
    printTimes("Sharpen9", sharpen9Times, false);
    printTimes("Sharpen5", sharpen5Times, false);
    printTimes("GetBitmap", storeTimes, true);
    std::printf("}}\n");
    return 0;
}

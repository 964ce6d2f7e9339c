// MeasureSkew through the DLL on the same pages as skew_bench, the rounds
// of each page in a row, as skew_bench does them; prints the milliseconds of every round of
// every page as JSON, for scripts/bench-skew to pair with the native run.
//   skew_dll_bench LISTING [ROUNDS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PixwellAPI.h"
#include "pages.h"

namespace {

double nowMs() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: skew_dll_bench LISTING [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::vector<skew_bench::Page> pages = skew_bench::readPages(argv[1]);
    // One page's object at a time: a 32-bit process cannot hold all the
    // pages' planes at once.
    std::vector<std::vector<double>> ms(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        const skew_bench::Page& page = pages[p];
        Pixwell* image = CreatePixwell();
        SetBitmap(image, page.width, page.height, page.width * page.channels, page.channels,
                  page.pixels.data());
        for (int round = 0; round < rounds; ++round) {
            float angle = 0.0f;
            int32_t confidence = 0;
            const double start = nowMs();
            const int32_t result =
                MeasureSkew(image, 15.0f * 3.14159265f / 180.0f, &angle, &confidence);
            ms[p].push_back(nowMs() - start);
            if (result != 0) {
                std::fprintf(stderr, "%s: MeasureSkew gave %d\n", page.name.c_str(), result);
                return 1;
            }
        }
        DestroyPixwell(image);
    }
    std::printf("[\n");
    for (size_t p = 0; p < pages.size(); ++p) {
        // The file name alone: a Windows path's backslashes are no JSON.
        const std::string& path = pages[p].name;
        const std::string name = path.substr(path.find_last_of("/\\") + 1);
        std::printf("{\"page\": \"%s\", \"ms\": [", name.c_str());
        for (size_t i = 0; i < ms[p].size(); ++i) std::printf("%s%.4f", i ? ", " : "", ms[p][i]);
        std::printf("]}%s\n", p + 1 == pages.size() ? "" : ",");
    }
    std::printf("]\n");
    return 0;
}

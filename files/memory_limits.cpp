#include "memory_limits.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "file_errors.h"

namespace pixwell_cli {

namespace {

// Code, stacks, the C runtime, the codec libraries and the heap's own
// overhead: a job on a tiny picture runs in 22 MB. Measured with an A3 page
// at 600 dpi (7016 x 9921, 69.6 million pixels) under ulimit -v: 165 MB to
// become 1-bit, 487 MB to be cleaned, 515 MB (gray) and 665 MB (color) for
// a cubic turn, 694 MB for a trim, a sharpen and 1 bit of the color page,
// 1179 and 1328 MB for a bilinear turn; the costs in memory_limits.h cover
// each with this reserve.
constexpr int64_t kReservedBytes = int64_t{32} << 20;
// A cap that holds on 64-bit systems too, where the address space is not
// the limit but the machine's memory is.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

std::atomic<int> concurrentPictures{1};
std::atomic<int64_t> grayCost{kPixelCost.gray};
std::atomic<int64_t> colorCost{kPixelCost.color};

// The bytes this process may map: its address space, or a lower limit the
// user set (ulimit -v).
int64_t addressSpaceBytes() {
    int64_t space = sizeof(void*) == 4 ? int64_t{2} << 30 : int64_t{1} << 46;
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // 2 GiB for a 32-bit program, 4 GiB when it is large-address aware on
    // a 64-bit Windows.
    if (GlobalMemoryStatusEx(&status)) space = int64_t(status.ullTotalVirtual);
#else
    if (sizeof(void*) == 4) space = int64_t{3} << 30;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        space = std::min<int64_t>(space, int64_t(limit.rlim_cur));
    }
#endif
    return space;
}

}  // namespace

void setConcurrentPictures(int count) {
    concurrentPictures = std::max(count, 1);
}

void setPixelCost(PixelCost cost) {
    grayCost = std::max<int64_t>(cost.gray, 1);
    colorCost = std::max<int64_t>(cost.color, 1);
}

int64_t pictureLimitPixels(int channels) {
    const int64_t usable = std::max<int64_t>(addressSpaceBytes() - kReservedBytes, 0);
    const int64_t cost = channels == 1 ? grayCost.load() : colorCost.load();
    return std::min(kMaxPixels, usable / cost / concurrentPictures);
}

void checkPictureFits(const std::string& name, double width, double height, int channels) {
    const double limit = double(pictureLimitPixels(channels));
    if (width * height <= limit) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "too large for the memory this process can use (%.0f x %.0f pixels; at most "
                  "%.0f million pixels%s)",
                  width, height, limit / 1e6,
                  concurrentPictures > 1 ? " per worker" : "");
    fileError(name, text);
}

}  // namespace pixwell_cli

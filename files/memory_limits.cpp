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

// Three planes of a byte each, twice during an operation, or 15 bytes when
// a bilinear turn writes four-byte planes; the file, its decoded rows and
// the encoded output beside them.
constexpr int64_t kBytesPerPixel = 24;
// Code, stacks, the C runtime and the heap's own overhead.
constexpr int64_t kReservedBytes = int64_t{96} << 20;
// A cap that holds on 64-bit systems too, where the address space is not
// the limit but the machine's memory is.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

std::atomic<int> concurrentPictures{1};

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

int64_t pictureLimitPixels() {
    const int64_t usable = std::max<int64_t>(addressSpaceBytes() - kReservedBytes, 0);
    return std::min(kMaxPixels, usable / kBytesPerPixel / concurrentPictures);
}

void checkPictureFits(const std::string& name, double width, double height) {
    const double limit = double(pictureLimitPixels());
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

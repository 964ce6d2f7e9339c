#include "common/alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pixwell {
namespace {

// Relaxed atomics: the hook must not introduce data races for hosts that
// use different objects on different threads.
std::atomic<uint64_t> failureCountdown{0};
std::atomic<uint64_t> allocationsMade{0};

bool countdownExpired() {
    uint64_t remaining = failureCountdown.load(std::memory_order_relaxed);
    if (remaining == 0) {
        return false;
    }
    failureCountdown.store(remaining - 1, std::memory_order_relaxed);
    return remaining == 1;
}

}  // namespace

// Planes of large pictures are fresh memory on every operation that makes
// new ones, and touching them page by page in 4 KiB steps costs more than
// computing their values.
void adviseLargePages(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kLargeBlock = size_t{4} << 20;
    constexpr uintptr_t kPage = 4096;
    if (block == nullptr || bytes < kLargeBlock) {
        return;
    }
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kPage - 1);
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

bool takeInjectedFailure() {
    allocationsMade.fetch_add(1, std::memory_order_relaxed);
    return countdownExpired();
}

void* allocateBytes(size_t bytes) {
    if (takeInjectedFailure()) {
        return nullptr;
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    adviseLargePages(block, bytes);
    return block;
}

void releaseBytes(void* block) {
    std::free(block);
}

int32_t* allocateValues(uint64_t count) {
    if (count > SIZE_MAX / sizeof(int32_t)) {
        return nullptr;
    }
    return static_cast<int32_t*>(allocateBytes(static_cast<size_t>(count) * sizeof(int32_t)));
}

void setAllocationFailureCountdown(uint64_t countdown) {
    failureCountdown.store(countdown, std::memory_order_relaxed);
}

uint64_t allocationCount() {
    return allocationsMade.load(std::memory_order_relaxed);
}

}  // namespace pixwell

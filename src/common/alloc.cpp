#include "common/alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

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

bool takeInjectedFailure() {
    allocationsMade.fetch_add(1, std::memory_order_relaxed);
    return countdownExpired();
}

void* allocateBytes(size_t bytes) {
    if (takeInjectedFailure()) {
        return nullptr;
    }
    // No large-page advice: where the system compacts memory for advised
    // blocks on their first touch, a fresh A4 600-dpi page took four times
    // as long; memory reused from page to page needs no advice.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void releaseBytes(void* block) {
    std::free(block);
}

void* allocateArray(uint64_t count, uint64_t elementSize) {
    if (elementSize != 0 && count > SIZE_MAX / elementSize) {
        return nullptr;
    }
    return allocateBytes(static_cast<size_t>(count * elementSize));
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

// The one allocation path of the library. Planes and working buffers all
// come from here, so a test can make the Nth allocation fail and check that
// every operation recovers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixwell {

// malloc of `bytes` bytes; returns nullptr on failure (never throws).
// A request of 0 bytes returns a valid, unique pointer.
void* allocateBytes(size_t bytes);
void releaseBytes(void* block);

// A block of `count` elements of `elementSize` bytes; nullptr when the byte
// count does not fit in size_t (a 32-bit process) or memory runs out. Every
// working buffer sized from a picture's sides comes through here, so no
// product of them wraps into a short block.
void* allocateArray(uint64_t count, uint64_t elementSize);

// A block of `count` int32 values; nullptr when the byte count does not fit
// in size_t or memory runs out.
int32_t* allocateValues(uint64_t count);

// For allocations that cannot go through allocateBytes (the zero-filled
// blocks handed to the host): counts one allocation and says whether the
// failure injection wants it to fail.
bool takeInjectedFailure();

// Test hook: the allocation `countdown` calls from now fails (1 = the next
// one); 0 disables the injection. Also counts the allocations made.
void setAllocationFailureCountdown(uint64_t countdown);
uint64_t allocationCount();

}  // namespace pixwell

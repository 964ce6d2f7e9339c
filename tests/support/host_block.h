// The host's side of a conversion's hand-over: copy the block out and
// release it the way the public header tells a host to.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace support {

// A null block gives an empty vector.
inline std::vector<uint8_t> takeBlock(uint8_t* block, size_t bytes) {
    if (block == nullptr) {
        return {};
    }
    std::vector<uint8_t> copy(block, block + bytes);
#ifdef _WIN32
    GlobalFree(block);
#else
    std::free(block);
#endif
    return copy;
}

}  // namespace support

// Little-endian fields of a file in memory, as BMP files store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

inline uint32_t u16(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8; }
inline uint32_t u32(const uint8_t* b) { return u16(b) | u16(b + 2) << 16; }
inline int64_t s32(const uint8_t* b) { return int64_t(int32_t(u32(b))); }

inline void put16(std::vector<uint8_t>& file, size_t at, uint32_t v) {
    file[at] = uint8_t(v);
    file[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& file, size_t at, uint32_t v) {
    put16(file, at, v & 0xFFFF);
    put16(file, at + 2, v >> 16);
}

}  // namespace reference

// The two headers of an uncompressed BMP file, written into test files.
#pragma once

#include <cstdint>
#include <vector>

#include "reference/little_endian.h"

namespace support {

struct BmpHeaders {
    int32_t width = 2;
    int32_t height = 2;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t offBits = 54;
    int32_t xPels = 3780;
    int32_t yPels = 2835;
};

// Writes the fields into the first 54 bytes of `file`, with the file's own
// length as its stated size. The reserved word and the two palette counts
// keep whatever bytes the caller put there, so a file can also carry
// pixels inside its headers.
inline void putBmpHeaders(std::vector<uint8_t>& file, const BmpHeaders& headers) {
    reference::put16(file, 0, 0x4D42);
    reference::put32(file, 2, static_cast<uint32_t>(file.size()));
    reference::put32(file, 10, headers.offBits);
    reference::put32(file, 14, 40);
    reference::put32(file, 18, static_cast<uint32_t>(headers.width));
    reference::put32(file, 22, static_cast<uint32_t>(headers.height));
    reference::put16(file, 26, 1);
    reference::put16(file, 28, headers.bitCount);
    reference::put32(file, 30, headers.compression);
    reference::put32(file, 34, headers.sizeImage);
    reference::put32(file, 38, static_cast<uint32_t>(headers.xPels));
    reference::put32(file, 42, static_cast<uint32_t>(headers.yPels));
}

}  // namespace support

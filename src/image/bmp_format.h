// The BMP file layout shared by the reader and the writer: little-endian
// field access and the resolution conversion of the writer.
#pragma once

#include <cstdint>

namespace pixwell {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;  // 54
constexpr uint32_t kGrayPaletteSize = 256 * 4;
constexpr uint16_t kBmpSignature = 0x4D42;  // "BM"

// Offsets of the fields the reader and the writer use.
constexpr uint32_t kOffType = 0;
constexpr uint32_t kOffFileSize = 2;
constexpr uint32_t kOffPixelOffset = 10;
constexpr uint32_t kOffInfoSize = 14;
constexpr uint32_t kOffWidth = 18;
constexpr uint32_t kOffHeight = 22;
constexpr uint32_t kOffPlanes = 26;
constexpr uint32_t kOffBitCount = 28;
constexpr uint32_t kOffCompression = 30;
constexpr uint32_t kOffImageSize = 34;
constexpr uint32_t kOffXPelsPerMeter = 38;
constexpr uint32_t kOffYPelsPerMeter = 42;
constexpr uint32_t kOffColorsUsed = 46;

inline uint16_t readU16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t readU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline int32_t readI32(const uint8_t* bytes) {
    return static_cast<int32_t>(readU32(bytes));
}

inline void writeU16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void writeU32(uint8_t* bytes, uint32_t value) {
    for (int k = 0; k < 4; ++k) {
        bytes[k] = static_cast<uint8_t>(value >> (8 * k));
    }
}

inline uint64_t roundUpTo4(uint64_t length) {
    return (length + 3) & ~static_cast<uint64_t>(3);
}

// The pels per metre written for dpiX: d = dpiX * resolutionScale + 0.5 in
// single precision, truncated to unsigned, then d / 0.0254 in double,
// truncated. A d that is negative (or NaN) has no unsigned value and a
// quotient past the int32 range has no field value: both give 0, the
// field's "resolution unknown".
int32_t pelsPerMetreFor(int32_t dpiX, float resolutionScale);

}  // namespace pixwell

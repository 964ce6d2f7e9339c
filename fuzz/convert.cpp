// The three conversions with bounded sizes and any stride (tight, padded,
// overlapping rows, far apart), any contents, refused arguments and failing
// allocations. The source buffer holds exactly the bytes the caller must
// provide, so any read or write outside it is caught. Each result is checked
// against what the interface promises: zero padding, the gray formula, the
// 24-to-1 result equal to the two conversions in turn, an untouched source
// where the source is only read or the call failed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "fuzz_input.h"

namespace {

using pixwell_fuzz::Input;
using pixwell_fuzz::require;

// The values 0 to 2 match the input byte taken modulo 3. Both switches handle kColorToBits in
// their default branch, so a further value would run and be checked as kColorToBits until it gets
// cases of its own.
enum Function { kColorToGray, kGrayToBits, kColorToBits };

// A block that is not null belongs to the caller, who releases it with std::free.
uint8_t* convert(int function, int32_t width, int32_t height, int32_t stride,
                 int32_t bytesPerPixel, uint8_t* pixels) {
    switch (function) {
        case kColorToGray:
            return ConvertBmp24bpp_to_8bpp(width, height, stride, bytesPerPixel, pixels);
        case kGrayToBits:
            return ConvertBmp8bpp_to_1bpp(width, height, stride, bytesPerPixel, pixels);
        default:
            return ConvertBmp24bpp_to_1bpp(width, height, stride, bytesPerPixel, pixels);
    }
}

// Rounds up to a multiple of 4: width 5 gives 8 and width 8 stays 8. The sum is 64-bit, so a width
// near INT32_MAX does not overflow.
int64_t grayStride(int32_t width) {
    return (int64_t{width} + 3) & ~int64_t{3};
}

// Whole bytes first, then a multiple of 4: width 33 needs 5 bytes and gets 8.
int64_t bitStride(int32_t width) {
    return (((int64_t{width} + 7) >> 3) + 3) & ~int64_t{3};
}

// Arguments that must give NULL without reading the (tiny) source: invalid
// ones, and sizes whose blocks do not fit in 32 bits for any function.
void callRefused(int function, uint8_t which) {
    // Each row is width, height, stride, bytesPerPixel. The size rows must be too large even at
    // one bit a pixel: INT32_MAX wide gives rows of 2^28 bytes, and 32 of them make 2^33.
    static const int32_t kRefused[][4] = {
        {0, 1, 1, 1},
        {1, 0, 1, 1},
        {1, 1, 0, 1},
        {1, 1, 1, 0},
        {-1, 1, 1, 1},
        {1, -1, 1, 1},
        {1, 1, -4, 3},
        {1, 1, 1, INT32_MIN},
        {INT32_MIN, INT32_MIN, INT32_MIN, 3},
        {INT32_MAX, 32, 1, 3},
        {INT32_MAX, INT32_MAX, INT32_MAX, 3},
        {1 << 29, 1 << 10, 1, 1},
    };
    // The caller passes 0xF0 to 0xFF: 0xF0 to 0xFB reach the twelve rows in turn, and the last
    // four values repeat the first four rows.
    const int32_t* args = kRefused[which % (sizeof kRefused / sizeof kRefused[0])];
    uint8_t source[16] = {};
    require(convert(function, args[0], args[1], args[2], args[3], source) == nullptr);
    // The sizes are valid here, so only the null source can cause the refusal.
    require(convert(function, 1, 1, 3, 3, nullptr) == nullptr);
}

void checkGray(const uint8_t* gray, int32_t width, int32_t height, int64_t stride,
               const uint8_t* source) {
    const int64_t rowStride = grayStride(width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* pixel = source + y * stride;
        const uint8_t* row = gray + y * rowStride;
        for (int32_t x = 0; x < width; ++x, pixel += 3) {
            // The sum is an int, so it cannot wrap at 255, and the division drops the remainder:
            // 10, 20 and 31 give 20.
            require(row[x] == (pixel[0] + pixel[1] + pixel[2]) / 3);
        }
        for (int64_t x = width; x < rowStride; ++x) {
            require(row[x] == 0);
        }
    }
}

void checkBitPadding(const uint8_t* bits, int32_t width, int32_t height) {
    const int64_t rowStride = bitStride(width);
    const int64_t usedBytes = (int64_t{width} + 7) >> 3;
    // Selects the unused low bits of the last used byte, as the leftmost pixel is the highest bit.
    // Width 10 uses two bits of its second byte, so the mask is 0x3F; a multiple of 8 gives mask
    // 0.
    const uint8_t lastMask = uint8_t(0xFF >> (width % 8 == 0 ? 8 : width % 8));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + y * rowStride;
        require((row[usedBytes - 1] & lastMask) == 0);
        for (int64_t x = usedBytes; x < rowStride; ++x) {
            require(row[x] == 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input{data, size};
    const int function = input.byte() % 3;
    const uint8_t shape = input.byte();
    if (shape >= 0xF0) {
        callRefused(function, shape);
        return 0;
    }
    // Width and height are at least 1, which the row count below and the modulo by rowBytes rely
    // on.
    const int32_t width = 1 + input.u16() % 512;
    const int32_t height = 1 + input.byte() % 64;
    const uint8_t strideMode = input.byte();
    const uint16_t strideAmount = input.u16();
    // The signed cast also yields zero and negative values, which must be refused.
    const int32_t bytesPerPixel = int8_t(input.byte());
    const uint8_t countdown = input.byte() % 4;
    const uint32_t seed = input.u32();
    const uint8_t contentMode = input.byte();

    // The layout follows from the function alone; bytesPerPixel does not enter into it.
    const int32_t pixelBytes = function == kGrayToBits ? 1 : 3;
    const int64_t rowBytes = int64_t{width} * pixelBytes;
    int64_t stride = rowBytes;
    switch (strideMode % 4) {
        case 1: stride = rowBytes + strideAmount % 16; break;
        case 2: stride = 1 + strideAmount % rowBytes; break;  // rows overlap
        case 3: stride = rowBytes + strideAmount % 4096; break;
        default: break;
    }
    // The last row carries no padding: 10 gray pixels, stride 16 and height 3 give 42 bytes.
    std::vector<uint8_t> source(size_t(stride * (height - 1) + rowBytes));
    pixwell_fuzz::fillPixels(source.data(), source.size(), seed, contentMode);
    const std::vector<uint8_t> original = source;

    pixwell::setAllocationFailureCountdown(countdown);
    uint8_t* result = convert(function, width, height, int32_t(stride), bytesPerPixel,
                              source.data());
    // Reset before the checks, because the default branch below converts again and requires both
    // results.
    pixwell::setAllocationFailureCountdown(0);
    if (bytesPerPixel < 1) {
        require(result == nullptr);
    }
    if (result == nullptr) {
        require(countdown != 0 || bytesPerPixel < 1);
        // Holds for kGrayToBits too, although that conversion may change its source when it
        // succeeds.
        require(source == original);
        return 0;
    }
    switch (function) {
        case kColorToGray:
            require(source == original);
            checkGray(result, width, height, stride, source.data());
            break;
        case kGrayToBits:
            checkBitPadding(result, width, height);
            // With overlapping rows, the bytes after one row's pixels are pixels of the next, so
            // there is no gap to compare.
            if (stride >= width) {
                // Only the first width bytes of every row are the accumulator.
                for (int32_t y = 0; y < height; ++y) {
                    const size_t rowStart = size_t(y * stride);
                    // The last row ends with the buffer, so the end is clamped. At width 10,
                    // stride 16 and height 3 it starts at 32 and ends at 42, leaving 0 bytes to
                    // compare.
                    const size_t rowEnd = std::min(size_t(rowStart + stride), source.size());
                    require(std::memcmp(source.data() + rowStart + width,
                                        original.data() + rowStart + width,
                                        rowEnd - rowStart - width) == 0);
                }
            }
            break;
        default: {
            require(source == original);
            checkBitPadding(result, width, height);
            // Starts from the source just shown to be unchanged, so both routes see the same
            // pixels.
            uint8_t* gray = ConvertBmp24bpp_to_8bpp(width, height, int32_t(stride), 3,
                                                    source.data());
            require(gray != nullptr);
            uint8_t* bits = ConvertBmp8bpp_to_1bpp(width, height, int32_t(grayStride(width)), 1,
                                                   gray);
            require(bits != nullptr);
            // Compares whole rows, padding included.
            require(std::memcmp(bits, result, size_t(bitStride(width) * height)) == 0);
            std::free(bits);
            std::free(gray);
            break;
        }
    }
    std::free(result);
    return 0;
}

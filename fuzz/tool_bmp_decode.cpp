// Arbitrary bytes as a BMP file for the file library's decoder (plain,
// run-length encoded and bit-field files): it refuses with a message or
// gives rows of the stated size. Those rows handed to PixwellAPI with
// SetBitmap come back the same from GetBitmap, and a file the file library
// composes from them decodes to the same rows and resolution again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PixwellAPI.h"
#include "bmp_file.h"
#include "fuzz_input.h"
#include "file_errors.h"

namespace {

using pixwell_fuzz::require;
using namespace pixwell_cli;

// Small files may state huge run-length pictures; the file library's own
// limit is 2^28 pixels; larger pictures reach no other code and only slow the fuzzer.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 16;

bool decode(const std::vector<uint8_t>& file, BmpHeaders& headers, Raster& rows) {
    try {
        headers = readBmpHeaders("input", file, file.size());
        if (int64_t{headers.width} * headers.height > kFuzzMaxPixels) return false;
        rows = decodeStoredRows("input", headers, file);
        return true;
    } catch (const CliError& error) {
        require(!error.message.empty());
        return false;
    }
}

size_t lineBytes(const Raster& rows) {
    return static_cast<size_t>(rows.width) * static_cast<size_t>(rows.channels);
}

void checkLibraryRoundTrip(const Raster& rows) {
    Pixwell* image = CreatePixwell();
    require(image != nullptr);
    const int32_t stride = static_cast<int32_t>(rows.stride);
    SetBitmap(image, rows.width, rows.height, stride, rows.channels, rows.bytes.data());
    int32_t width = 0, height = 0;
    GetBitmapInfo(image, &width, &height);
    require(width == rows.width && height == rows.height);
    std::vector<uint8_t> back(rows.bytes.size(), 0xA5);
    require(GetBitmap(image, nullptr, nullptr, stride, rows.channels, back.data()) == 0);
    for (int32_t y = 0; y < rows.height; ++y) {
        require(std::memcmp(back.data() + y * rows.stride, rows.row(y), lineBytes(rows)) == 0);
    }
    DestroyPixwell(image);
}

void checkFileRoundTrip(const Raster& rows) {
    const int32_t pelsX = pelsPerMetreX(rows.resolution);
    const int32_t pelsY = pelsPerMetreY(rows.resolution);
    std::vector<uint8_t> file =
        rows.channels == 3
            ? composeColorBmp(rows.width, rows.height, rows.lineFromTop(0),
                               rows.topDown ? rows.stride : -rows.stride, pelsX)
            : composeIndexedBmp(rows.width, rows.height, rows.topDown, 8, rows.bytes.data(),
                                rows.stride, pelsX);
    setBmpPelsPerMetre(file, pelsX, pelsY);
    BmpHeaders headers;
    Raster again;
    require(decode(file, headers, again));
    require(again.width == rows.width && again.height == rows.height);
    require(again.channels == rows.channels);
    require(pelsPerMetreX(again.resolution) == pelsX && pelsPerMetreY(again.resolution) == pelsY);
    for (int32_t line = 0; line < rows.height; ++line) {
        require(std::memcmp(again.lineFromTop(line), rows.lineFromTop(line), lineBytes(rows)) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    BmpHeaders headers;
    Raster rows;
    if (!decode(file, headers, rows)) return 0;
    require(rows.width == headers.width && rows.height == headers.height);
    require(rows.channels == 1 || rows.channels == 3);
    require(rows.bytes.size() == static_cast<size_t>(rows.stride * rows.height));
    require(rows.stride >= static_cast<int64_t>(lineBytes(rows)));
    checkLibraryRoundTrip(rows);
    checkFileRoundTrip(rows);
    return 0;
}

/*
 * Turns file bytes into rasters and rasters into file bytes, choosing the format by leading bytes
 * on input and by option or extension on output. decodeFile and encodeFile dispatch: BMP goes
 * through the tool's own functions, the other formats to their per-format functions where the
 * build has them. For those other formats a full decode is preceded by a header-only pass that
 * checks each page's size. The header reader is a separate entry that also reports the file's
 * length.
 */
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bmp_file.h"
#include "memory_limits.h"
#include "options.h"

namespace pixwell_cli {

const char* formatName(FileFormat format) {
    switch (format) {
        case FileFormat::Bmp: return "BMP";
        case FileFormat::Png: return "PNG";
        case FileFormat::Tiff: return "TIFF";
        case FileFormat::Jpeg: return "JPEG";
    }
    return "?";
}

bool formatAvailable(FileFormat format) {
#ifdef PIXWELL_TOOL_BMP_ONLY
    return format == FileFormat::Bmp;
#else
    (void)format;
    return true;
#endif
}

// The length test in startsWith comes before memcmp, so a short or empty file is never read past
// its end and simply matches nothing.
std::optional<FileFormat> detectFormat(const uint8_t* bytes, size_t length) {
    auto startsWith = [&](const char* magic, size_t magicLength) {
        return length >= magicLength && std::memcmp(bytes, magic, magicLength) == 0;
    };
    if (startsWith("BM", 2)) return FileFormat::Bmp;
    if (startsWith("\x89PNG\r\n\x1a\n", 8)) return FileFormat::Png;
    // Classic and big TIFF, either byte order.
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4) || startsWith("II+\0", 4) ||
        startsWith("MM\0+", 4)) {
        return FileFormat::Tiff;
    }
    if (startsWith("\xFF\xD8\xFF", 3)) return FileFormat::Jpeg;
    return std::nullopt;
}

namespace {

std::string lowered(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 can have.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<FileFormat> formatNamed(const std::string& name) {
    const std::string key = lowered(name);
    if (key == "bmp") return FileFormat::Bmp;
    if (key == "png") return FileFormat::Png;
    if (key == "tif" || key == "tiff") return FileFormat::Tiff;
    if (key == "jpg" || key == "jpeg") return FileFormat::Jpeg;
    return std::nullopt;
}

[[noreturn]] void notDecodable(const std::string& path) {
#ifdef PIXWELL_TOOL_BMP_ONLY
    fileError(path, "not a BMP file (this build of the tool reads and writes BMP only)");
#else
    fileError(path, "not a BMP, PNG, TIFF or JPEG file");
#endif
}

}  // namespace

FileFormat outputFormatFor(const std::string& command, const std::string& path,
                           const std::string& option) {
    std::optional<FileFormat> format;
    if (!option.empty()) {
        format = formatNamed(option);
        if (!format)
            usageError(command, "--format " + option + ": expected bmp, png, tiff or jpeg");
    } else {
        const std::string extension = std::filesystem::path(path).extension().string();
        // A name such as "scan" has no extension and "scan." has only the dot; both become BMP.
        // For "scan.TIFF" the dot is dropped below and the rest compared in lower case, giving
        // TIFF.
        if (extension.empty() || extension == ".") return FileFormat::Bmp;
        format = formatNamed(extension.substr(1));
        if (!format) {
            usageError(command, path + ": unknown output format " + extension +
                                    " (name it .bmp, .png, .tif or .jpg, or give --format)");
        }
    }
    // Knowing a format's name is not enough: a build without its library refuses it here, as a
    // usage error.
    if (!formatAvailable(*format)) {
        usageError(command, std::string(formatName(*format)) +
                                " output is not available in this build (BMP only)");
    }
    return *format;
}

std::vector<Raster> decodeFile(const std::string& path, const std::vector<uint8_t>& file,
                               bool headerOnly) {
    const std::optional<FileFormat> format = detectFormat(file.data(), file.size());
    if (!format || !formatAvailable(*format)) notDecodable(path);
    if (*format == FileFormat::Bmp) {
        // The BMP reader refuses a picture too large for memory before the rows.
        const BmpHeaders headers = readBmpHeaders(path, file, file.size(), !headerOnly);
        return {decodeStoredRows(path, headers, file)};
    }
    // The inner call passes headerOnly as true, so it skips this block and the recursion ends
    // after one level. Pages are checked one by one, not by their sum.
    if (!headerOnly) {
        // The other formats are measured from their headers first.
        for (const Raster& page : decodeFile(path, file, true)) {
            checkPictureFits(path, page.width, page.height);
        }
    }
    switch (*format) {
#ifndef PIXWELL_TOOL_BMP_ONLY
        case FileFormat::Png: return decodePng(path, file, headerOnly);
        case FileFormat::Tiff: return decodeTiff(path, file, headerOnly);
        case FileFormat::Jpeg: return decodeJpeg(path, file, headerOnly);
#endif
        default: break;
    }
    // The availability check above already turns away a format with no case here; this call does
    // not return, so the function needs no value after the switch.
    notDecodable(path);
}

void copyLineFromTop(const Raster& raster, int32_t line, uint8_t* target, bool rgb) {
    const uint8_t* source = raster.lineFromTop(line);
    // Rounds the row's bits up to whole bytes: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes, 5
    // pixels at 24 bits take 15. The product is formed in 64 bits so a wide row cannot overflow.
    // Padding up to the stride is not copied, so the target needs only this many bytes.
    const size_t length =
        static_cast<size_t>((int64_t{raster.width} * raster.bitsPerPixel + 7) / 8);
    std::memcpy(target, source, length);
    if (rgb && raster.bitsPerPixel == 24) {
        // Swaps the first and third byte of each pixel in the copy, leaving the raster as it was;
        // pixel 1 swaps bytes 3 and 5.
        for (int32_t x = 0; x < raster.width; ++x) std::swap(target[3 * x], target[3 * x + 2]);
    }
}

namespace {

std::vector<uint8_t> encodeBmp(const Raster& page) {
    const int32_t metreX = pelsPerMetreX(page.resolution);
    const int32_t metreY = pelsPerMetreY(page.resolution);
    std::vector<uint8_t> file;
    if (page.bitsPerPixel == 24) {
        // Top-down, whatever order the rows are held in.
        const uint8_t* top = page.lineFromTop(0);
        // The composer gets the address of the top row and the step to the row below it. In a
        // bottom-up raster that row lies one stride earlier in memory, hence the negative step.
        file = composeColorBmp(page.width, page.height, top,
                                page.topDown ? page.stride : -page.stride, metreX);
    } else {
        // Here the rows go in as they are stored, from the start of the buffer, and the topDown
        // flag tells their order.
        file = composeIndexedBmp(page.width, page.height, page.topDown, page.bitsPerPixel,
                                 page.bytes.data(), page.stride, metreX);
    }
    setBmpPelsPerMetre(file, metreX, metreY);
    return file;
}

}  // namespace

std::vector<uint8_t> encodeFile(const std::string& path, FileFormat format,
                                const std::vector<Raster>& pages) {
    if (pages.empty()) fileError(path, "no page to write");
    // Extra pages are refused rather than dropped, since the single-page encoders below are given
    // pages[0] alone.
    if (pages.size() > 1 && format != FileFormat::Tiff) {
        fileError(path, std::to_string(pages.size()) +
                            " pages: only a TIFF file holds more than "
                            "one (name the output .tif, or give --format tiff)");
    }
    switch (format) {
        case FileFormat::Bmp: return encodeBmp(pages[0]);
#ifndef PIXWELL_TOOL_BMP_ONLY
        case FileFormat::Png: return encodePng(path, pages[0]);
        case FileFormat::Tiff: return encodeTiff(path, pages);
        case FileFormat::Jpeg: return encodeJpeg(path, pages[0]);
#endif
        default: break;
    }
    fileError(path, std::string(formatName(format)) + " output is not available in this build");
}

std::vector<uint8_t> readFileHeaders(const std::string& path, uint64_t& fileLength) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        fileError(path, "unreadable (it is a directory)");
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr)
        fileError(path, std::string("unreadable (") + std::strerror(errno) + ")");
    // BMP and PNG headers and JPEG markers up to the frame sit at the start;
    // a TIFF file's directories may be anywhere.
    constexpr size_t kHeaderBytes = size_t{1} << 20;
    std::vector<uint8_t> bytes(kHeaderBytes);
    size_t count = std::fread(bytes.data(), 1, bytes.size(), stream);
    bytes.resize(count);
    const std::optional<FileFormat> format = detectFormat(bytes.data(), bytes.size());
    // These three are kept whole in memory; for BMP only the first 1 MiB is kept and the rest is
    // just counted. A 5 MiB BMP gives 1048576 bytes back and a fileLength of 5242880. An empty
    // format compares unequal to all three.
    const bool whole =
        format == FileFormat::Tiff || format == FileFormat::Jpeg || format == FileFormat::Png;
    uint64_t total = count;
    // Nothing this tool reads: the message needs no more (and /dev/zero ends).
    if (!format) {
        std::fclose(stream);
        fileLength = total;
        return bytes;
    }
    uint8_t chunk[1 << 16];
    while ((count = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        // The length is found by reading to the end, so it also works for a stream with no stated
        // size. The loop stops just past the limit, and the check after it refuses the file.
        total += count;
        if (whole) bytes.insert(bytes.end(), chunk, chunk + count);
        // The library takes a file's length as a signed 32-bit count.
        if (total > 0x7FFFFFFFu) break;
    }
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) fileError(path, "unreadable (read error)");
    if (total > 0x7FFFFFFFu) fileError(path, "too large (2 GiB or more)");
    fileLength = total;
    return bytes;
}

std::string describeResolution(const Resolution& resolution) {
    if (!resolution.known()) return "resolution not stated";
    char text[160];
    auto number = [](double value) {
        char buffer[32];
        // Seven digits: TIFF keeps resolutions as floats.
        std::snprintf(buffer, sizeof buffer, "%.7g", value);
        // Returned as a string because the buffer ends with the lambda. The c_str() pointers taken
        // below stay valid until the end of their snprintf statement.
        return std::string(buffer);
    };
    const char* unit = resolution.unit == ResolutionUnit::PerMetre  ? "pixels per metre"
                       : resolution.unit == ResolutionUnit::PerInch ? "dpi"
                                                                    : "pixels per cm";
    // A resolution in dpi is printed once; other units get the dpi in brackets as well. At 11811
    // pixels per metre that is 11811 x 0.0254 = 299.9994, which two decimals show as 300.00.
    if (resolution.unit == ResolutionUnit::PerInch) {
        std::snprintf(text, sizeof text, "%s x %s dpi", number(resolution.x).c_str(),
                      number(resolution.y).c_str());
    } else {
        std::snprintf(text, sizeof text, "%s x %s %s (%.2f x %.2f dpi)",
                      number(resolution.x).c_str(), number(resolution.y).c_str(), unit,
                      dotsPerInch(resolution, false), dotsPerInch(resolution, true));
    }
    return text;
}

}  // namespace pixwell_cli

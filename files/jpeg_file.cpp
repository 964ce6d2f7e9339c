// JPEG through libjpeg: gray, color and CMYK files in, gray or color
// out (quality 92; 1-bit pages as gray), with the JFIF density for
// resolution and the ICC profile. Warnings that mean lost data (the file
// ends early, a damaged segment) refuse the file, and a frame larger than
// the file's bytes could code is refused before anything is decoded.
#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "formats.h"
#include "memory_limits.h"
#include "orientation.h"
#include "file_errors.h"

namespace pixwell_cli {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

void jumpOut(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void noMessages(j_common_ptr, int) {}

// libjpeg carries on past these with gray or repeated rows in place of
// the data it lost; the tool refuses the file instead. Other warnings (bytes
// before a marker, an odd JFIF version) lose nothing.
void lostDataIsAnError(j_common_ptr info, int level) {
    if (level >= 0) return;
    switch (info->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION: jumpOut(info); break;
        default: break;
    }
}

// Each 8 x 8 block of the full-size component costs at least one bit of
// Huffman-coded data, so a file codes at most 512 pixels per byte.
// Arithmetic coding has no such floor; the picture budget holds there.
bool framePossible(const jpeg_decompress_struct& info, size_t fileLength) {
    if (info.arith_code) return true;
    return double(info.image_width) * info.image_height <= double(fileLength) * 512.0;
}

int32_t orientationOf(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            return exifOrientation(marker->data, marker->data_length);
        }
    }
    return 1;
}

void keepProfile(jpeg_decompress_struct& info, Raster& raster) {
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(&info, &profile, &length) && profile != nullptr) {
        raster.iccProfile.assign(profile, profile + length);
    }
    std::free(profile);
}

Resolution resolutionOf(const jpeg_decompress_struct& info) {
    if (!info.saw_JFIF_marker || info.X_density == 0 || info.Y_density == 0) return {};
    if (info.density_unit == 1)
        return {ResolutionUnit::PerInch, double(info.X_density), double(info.Y_density)};
    if (info.density_unit == 2) {
        return {ResolutionUnit::PerCentimetre, double(info.X_density), double(info.Y_density)};
    }
    return {};
}

// Everything that may jump works on plain data made before setjmp.
bool readJpeg(jpeg_decompress_struct& info, ErrorManager& errors, const std::vector<uint8_t>& file,
              Raster& raster, bool headerOnly, std::vector<uint8_t>& line, bool& tooLarge,
              bool& impossible) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    raster.resolution = resolutionOf(info);
    raster.orientation = orientationOf(info);
    keepProfile(info, raster);
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    raster.width = int32_t(info.image_width);
    raster.height = int32_t(info.image_height);
    raster.channels = gray ? 1 : 3;
    raster.bitsPerPixel = 8 * raster.channels;
    raster.storedBits = info.data_precision;
    raster.storedSpace = gray                                   ? "gray"
                         : info.jpeg_color_space == JCS_YCbCr   ? "YCbCr"
                         : info.jpeg_color_space == JCS_RGB     ? "RGB"
                         : info.jpeg_color_space == JCS_CMYK    ? "CMYK"
                         : info.jpeg_color_space == JCS_YCCK    ? "YCCK"
                                                                : "unknown";
    raster.compression = info.progressive_mode ? "progressive JPEG"
                         : info.arith_code     ? "arithmetic-coded JPEG"
                                               : "JPEG";
    if (headerOnly) return true;
    if (uint64_t{info.image_width} * info.image_height > uint64_t(kMaxPixels)) {
        tooLarge = true;
        return false;
    }
    if (!framePossible(info, file.size())) {
        impossible = true;
        return false;
    }
    // Progressive files keep every coefficient: within the picture budget.
    info.mem->max_memory_to_use = long(std::min<int64_t>(pictureLimitPixels() * 8, LONG_MAX));
    info.out_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    allocateRaster(raster, raster.width, raster.height, raster.channels);
    line.resize(size_t(raster.width) * 4);
    while (info.output_scanline < info.output_height) {
        uint8_t* target = raster.row(int32_t(info.output_scanline));
        JSAMPROW row = cmyk ? line.data() : target;
        jpeg_read_scanlines(&info, &row, 1);
        if (!cmyk) continue;
        // Adobe's files store CMYK inverted: each value is already 255 - ink.
        for (int32_t x = 0; x < raster.width; ++x) {
            const uint8_t* ink = line.data() + 4 * x;
            const bool inverted = info.saw_Adobe_marker;
            const unsigned c = inverted ? ink[0] : 255u - ink[0];
            const unsigned m = inverted ? ink[1] : 255u - ink[1];
            const unsigned y = inverted ? ink[2] : 255u - ink[2];
            const unsigned k = inverted ? ink[3] : 255u - ink[3];
            target[3 * x] = uint8_t((y * k + 127) / 255);
            target[3 * x + 1] = uint8_t((m * k + 127) / 255);
            target[3 * x + 2] = uint8_t((c * k + 127) / 255);
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

std::vector<Raster> decodeJpeg(const std::string& path, const std::vector<uint8_t>& file,
                               bool headerOnly) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOut;
    errors.base.emit_message = lostDataIsAnError;
    Raster raster;
    std::vector<uint8_t> line;
    bool tooLarge = false;
    bool impossible = false;
    const bool read = readJpeg(info, errors, file, raster, headerOnly, line, tooLarge, impossible);
    jpeg_destroy_decompress(&info);
    if (tooLarge) {
        fileError(path, "picture too large (more than 2^28 pixels)", PIXWELL_FILES_E_TOO_LARGE);
    }
    if (impossible) {
        fileError(path, "damaged JPEG file (" + std::to_string(raster.width) + " x " +
                            std::to_string(raster.height) + " pixels stated in " +
                            std::to_string(file.size()) + " bytes, more than they can code)");
    }
    if (!read) {
        // Files of a precision (12 bits) or process (lossless, hierarchical)
        // this libjpeg has not been built for are sound, only unsupported.
        const int code = errors.base.msg_code;
        if (code == JERR_BAD_PRECISION || code == JERR_SOF_UNSUPPORTED) {
            fileError(path, std::string("a JPEG file this tool cannot decode (") +
                                errors.message + ")",
                      PIXWELL_FILES_E_UNSUPPORTED);
        }
        fileError(path, std::string("damaged JPEG file (") + errors.message + ")");
    }
    raster.topDown = true;
    return {std::move(raster)};
}

namespace {

// JFIF density is a 16-bit count per inch or per centimetre: the unit that
// gives back the same pels per metre is chosen.
void setDensity(jpeg_compress_struct& info, const Resolution& resolution) {
    if (!resolution.known()) return;
    double x = resolution.x, y = resolution.y;
    uint8_t unit = resolution.unit == ResolutionUnit::PerCentimetre ? 2 : 1;
    if (resolution.unit == ResolutionUnit::PerMetre) {
        const bool wholeCentimetres = std::fmod(x, 100.0) == 0.0 && std::fmod(y, 100.0) == 0.0;
        unit = wholeCentimetres ? 2 : 1;
        x = wholeCentimetres ? x / 100.0 : x * 0.0254;
        y = wholeCentimetres ? y / 100.0 : y * 0.0254;
    }
    const double roundedX = std::floor(x + 0.5), roundedY = std::floor(y + 0.5);
    if (roundedX < 1.0 || roundedY < 1.0 || roundedX > 65535.0 || roundedY > 65535.0) return;
    info.write_JFIF_header = TRUE;
    info.density_unit = unit;
    info.X_density = uint16_t(roundedX);
    info.Y_density = uint16_t(roundedY);
}

// The encoded bytes go straight into a vector. libjpeg's own memory
// destination frees its first buffer when it grows, so after a failed
// growth the pointer it handed out is already freed; this one keeps the
// bytes in one owner whatever happens.
struct VectorDestination {
    jpeg_destination_mgr base;
    std::vector<uint8_t>* bytes;
};

constexpr size_t kJpegPiece = size_t{1} << 16;

void growDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    const size_t used = destination->bytes->size();
    bool grown = true;
    // No exception may cross libjpeg's frames; the jump is made outside
    // the handler.
    try {
        destination->bytes->resize(used + kJpegPiece);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    destination->base.next_output_byte = destination->bytes->data() + used;
    destination->base.free_in_buffer = kJpegPiece;
}

void startDestination(j_compress_ptr info) {
    growDestination(info);
}

boolean emptyDestination(j_compress_ptr info) {
    // The whole piece is full: the next one follows it.
    growDestination(info);
    return TRUE;
}

void endDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    destination->bytes->resize(destination->bytes->size() - destination->base.free_in_buffer);
}

bool writeJpeg(jpeg_compress_struct& info, ErrorManager& errors, const Raster& page,
               VectorDestination& destination, std::vector<uint8_t>& line) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_compress(&info);
    destination.base.init_destination = startDestination;
    destination.base.empty_output_buffer = emptyDestination;
    destination.base.term_destination = endDestination;
    info.dest = &destination.base;
    info.image_width = JDIMENSION(page.width);
    info.image_height = JDIMENSION(page.height);
    info.input_components = page.channels;
    info.in_color_space = page.channels == 3 ? JCS_EXT_BGR : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    setDensity(info, page.resolution);
    jpeg_start_compress(&info, TRUE);
    if (!page.iccProfile.empty()) {
        jpeg_write_icc_profile(&info, page.iccProfile.data(), unsigned(page.iccProfile.size()));
    }
    for (int32_t y = 0; y < page.height; ++y) {
        JSAMPROW row = line.data();
        if (page.bitsPerPixel == 1) {
            const uint8_t* bits = page.lineFromTop(y);
            for (int32_t x = 0; x < page.width; ++x) {
                line[size_t(x)] = (bits[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            }
        } else {
            copyLineFromTop(page, y, line.data(), false);
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

std::vector<uint8_t> encodeJpeg(const std::string& path, const Raster& page) {
    if (page.width > 65500 || page.height > 65500) {
        fileError(path, "too large for a JPEG file (at most 65500 pixels a side)");
    }
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOut;
    errors.base.emit_message = noMessages;
    std::vector<uint8_t> bytes;
    VectorDestination destination{{}, &bytes};
    std::vector<uint8_t> line(size_t(page.stride) + size_t(page.width) + 4);
    const bool written = writeJpeg(info, errors, page, destination, line);
    jpeg_destroy_compress(&info);
    if (!written)
        fileError(path, std::string("cannot be written as JPEG (") + errors.message + ")");
    return bytes;
}

}  // namespace pixwell_cli

// PDF out: one page per picture, each page one image drawn over the whole
// page. 1-bit pages carry the G4 strip of the 1-bit TIFF writer unchanged
// (CCITTFaxDecode), gray and color pages the JPEG writer's file
// (DCTDecode). The page measures the picture at its resolution, 300 dpi
// when none is stated. Objects are appended as pages come; the page tree,
// catalog and cross-reference table follow the last page.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "file_errors.h"
#include "formats.h"

namespace pixwell_cli {

struct PdfSink {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> offsets;  // of objects 1, 2, ...; 0 until written
    std::vector<int64_t> pageObjects;
};

namespace {

constexpr int64_t kCatalogObject = 1;
constexpr int64_t kPagesObject = 2;
constexpr double kDefaultDpi = 300.0;

void append(PdfSink& sink, const std::string& text) {
    sink.bytes.insert(sink.bytes.end(), text.begin(), text.end());
}

void beginObject(PdfSink& sink, int64_t number) {
    if (sink.offsets.size() < size_t(number)) sink.offsets.resize(size_t(number), 0);
    sink.offsets[size_t(number - 1)] = sink.bytes.size();
    append(sink, std::to_string(number) + " 0 obj\n");
}

int64_t nextObject(const PdfSink& sink) {
    return std::max<int64_t>(int64_t(sink.offsets.size()), kPagesObject) + 1;
}

void writeStream(PdfSink& sink, int64_t number, const std::string& dictionary,
                 const uint8_t* data, size_t length) {
    beginObject(sink, number);
    append(sink, "<< " + dictionary + " /Length " + std::to_string(length) + " >>\nstream\n");
    sink.bytes.insert(sink.bytes.end(), data, data + length);
    append(sink, "\nendstream\nendobj\n");
}

// Numbers of a classic TIFF file in its byte order.
struct TiffNumbers {
    const std::vector<uint8_t>& file;
    bool little;

    uint32_t u16(size_t at) const {
        return little ? uint32_t(file[at] | file[at + 1] << 8)
                      : uint32_t(file[at] << 8 | file[at + 1]);
    }
    uint32_t u32(size_t at) const {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    }
    // A field entry's value of type SHORT or LONG and count 1.
    uint32_t value(size_t entry) const {
        return u16(entry + 2) == 3 ? u16(entry + 8) : u32(entry + 8);
    }
};

// The one strip of a one-page G4 TIFF this library wrote: its fax data.
std::vector<uint8_t> g4Strip(const std::string& path, const std::vector<uint8_t>& tiff) {
    const TiffNumbers numbers{tiff, tiff.size() >= 8 && tiff[0] == 'I'};
    uint64_t offset = 0;
    uint64_t length = 0;
    if (tiff.size() >= 8) {
        const uint64_t directory = numbers.u32(4);
        const uint64_t count = directory + 2 <= tiff.size() ? numbers.u16(size_t(directory)) : 0;
        for (uint64_t i = 0; i < count && directory + 2 + 12 * (i + 1) <= tiff.size(); ++i) {
            const size_t entry = size_t(directory + 2 + 12 * i);
            const uint32_t tag = numbers.u16(entry);
            if (tag == 273) offset = numbers.value(entry);  // StripOffsets
            if (tag == 279) length = numbers.value(entry);  // StripByteCounts
        }
    }
    if (length == 0 || offset + length > tiff.size()) {
        fileError(path, "cannot be written as PDF (no G4 strip)", PIXWELL_FILES_E_WRITE);
    }
    return std::vector<uint8_t>(tiff.begin() + int64_t(offset),
                                tiff.begin() + int64_t(offset + length));
}

std::vector<uint8_t> g4Bytes(const std::string& path, const Raster& page) {
    std::unique_ptr<TiffSink, void (*)(TiffSink*)> sink(openTiffSink(path), closeTiffSink);
    writeTiffPage(path, sink.get(), page, 0, 1);
    return g4Strip(path, finishTiffSink(path, sink.release()));
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// Points (1/72 inch) across `pixels` at `dpi`.
double points(int32_t pixels, double dpi) {
    return double(pixels) * 72.0 / dpi;
}

}  // namespace

PdfSink* openPdfSink() {
    auto sink = std::make_unique<PdfSink>();
    append(*sink, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    return sink.release();
}

void writePdfPage(const std::string& path, PdfSink* sink, const Raster& page) {
    const bool bilevel = page.bitsPerPixel == 1;
    const std::vector<uint8_t> data = bilevel ? g4Bytes(path, page) : encodeJpeg(path, page);
    const std::string size =
        " /Width " + std::to_string(page.width) + " /Height " + std::to_string(page.height);
    std::string dictionary = "/Type /XObject /Subtype /Image" + size;
    if (bilevel) {
        // The fax data codes white as white runs: decoded with black as 0,
        // which the 1-bit gray space shows as black.
        dictionary += " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode"
                      " /DecodeParms << /K -1 /Columns " + std::to_string(page.width) +
                      " /Rows " + std::to_string(page.height) + " /BlackIs1 false >>";
    } else {
        dictionary += std::string(" /ColorSpace ") +
                      (page.channels == 3 ? "/DeviceRGB" : "/DeviceGray") +
                      " /BitsPerComponent 8 /Filter /DCTDecode";
    }
    const bool stated = page.resolution.known();
    const double dpiX = stated ? dotsPerInch(page.resolution, false) : kDefaultDpi;
    const double dpiY = stated ? dotsPerInch(page.resolution, true) : kDefaultDpi;
    const std::string width = number(points(page.width, dpiX > 0 ? dpiX : kDefaultDpi));
    const std::string height = number(points(page.height, dpiY > 0 ? dpiY : kDefaultDpi));

    const int64_t image = nextObject(*sink);
    writeStream(*sink, image, dictionary, data.data(), data.size());
    const std::string drawing = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q";
    const int64_t content = image + 1;
    writeStream(*sink, content, "", reinterpret_cast<const uint8_t*>(drawing.data()),
                drawing.size());
    const int64_t pageObject = content + 1;
    beginObject(*sink, pageObject);
    append(*sink, "<< /Type /Page /Parent " + std::to_string(kPagesObject) +
                      " 0 R /MediaBox [0 0 " + width + " " + height +
                      "] /Resources << /XObject << /Im0 " + std::to_string(image) +
                      " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>\nendobj\n");
    sink->pageObjects.push_back(pageObject);
}

std::vector<uint8_t> finishPdfSink(const std::string& path, PdfSink* sink) {
    std::unique_ptr<PdfSink> owned(sink);
    if (owned->pageObjects.empty()) fileError(path, "no page to write", PIXWELL_FILES_E_INVALID_ARGUMENT);
    std::string kids;
    for (int64_t object : owned->pageObjects) kids += std::to_string(object) + " 0 R ";
    beginObject(*owned, kPagesObject);
    append(*owned, "<< /Type /Pages /Kids [ " + kids + "] /Count " +
                       std::to_string(owned->pageObjects.size()) + " >>\nendobj\n");
    beginObject(*owned, kCatalogObject);
    append(*owned, "<< /Type /Catalog /Pages " + std::to_string(kPagesObject) +
                       " 0 R >>\nendobj\n");
    const uint64_t table = owned->bytes.size();
    const size_t objects = owned->offsets.size() + 1;
    append(*owned, "xref\n0 " + std::to_string(objects) + "\n0000000000 65535 f \n");
    for (uint64_t offset : owned->offsets) {
        char entry[24];
        // Each entry is exactly 20 bytes, its line end included.
        std::snprintf(entry, sizeof entry, "%010" PRIu64 " 00000 n \n", offset);
        append(*owned, entry);
    }
    append(*owned, "trailer\n<< /Size " + std::to_string(objects) + " /Root " +
                       std::to_string(kCatalogObject) + " 0 R >>\nstartxref\n" +
                       std::to_string(table) + "\n%%EOF\n");
    return std::move(owned->bytes);
}

void closePdfSink(PdfSink* sink) {
    delete sink;
}

}  // namespace pixwell_cli

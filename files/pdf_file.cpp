// PDF out through qpdf's library: one page per picture, each page one image
// drawn over the whole page. 1-bit pages carry the G4 strip of the 1-bit
// TIFF writer unchanged (CCITTFaxDecode), gray and color pages the JPEG
// writer's file (DCTDecode) or, lossless, their rows deflated
// (FlateDecode). The page measures the picture at its resolution, 300 dpi
// when none is stated.
//
// Each page's image is encoded when the page comes and kept in a spool (a
// scratch file beside the output, or memory for a file handed over as
// bytes); qpdf holds only the small page objects and reads every image
// back from the spool while it writes the file, so memory does not grow
// with the number of pages.
// qpdf 11 without its older smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_Function.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "file_errors.h"
#include "file_io.h"
#include "formats.h"

namespace pixwell_cli {

namespace {

constexpr double kDefaultDpi = 300.0;

struct SpooledStream {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// The encoded images, appended page by page and given to qpdf's writer by
// the stream they belong to.
class Spool : public QPDFObjectHandle::StreamDataProvider {
  public:
    int descriptor = -1;  // the scratch file; memory when -1
    std::vector<uint8_t> memory;
    uint64_t end = 0;
    std::map<QPDFObjGen, SpooledStream> streams;

    ~Spool() override {
        if (descriptor >= 0) close(descriptor);
    }

    void append(const uint8_t* bytes, size_t length) {
        if (descriptor >= 0) {
            if (!writeAllTo(descriptor, bytes, length)) {
                throw std::runtime_error(std::string("spool: ") + std::strerror(errno));
            }
        } else {
            memory.insert(memory.end(), bytes, bytes + length);
        }
        end += length;
    }

    void provideStreamData(QPDFObjGen const& stream, Pipeline* pipeline) override {
        const SpooledStream& spooled = streams.at(stream);
        if (descriptor < 0) {
            pipeline->write(memory.data() + spooled.offset, size_t(spooled.length));
            pipeline->finish();
            return;
        }
        std::vector<uint8_t> piece(size_t{1} << 20);
        for (uint64_t done = 0; done < spooled.length;) {
            const size_t count = size_t(std::min<uint64_t>(piece.size(), spooled.length - done));
            if (!readAllAt(descriptor, spooled.offset + done, piece.data(), count)) {
                throw std::runtime_error("spool: cannot be read back");
            }
            pipeline->write(piece.data(), count);
            done += count;
        }
        pipeline->finish();
    }
};

}  // namespace

struct PdfSink {
    QPDF pdf;
    std::shared_ptr<Spool> spool = std::make_shared<Spool>();
    int output = -1;  // the file written at the end; memory when -1
    int64_t pages = 0;
    // One color space object for each profile that several pages share.
    std::map<std::string, QPDFObjectHandle> profiles;  // by the profile's bytes
};

namespace {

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

// The page's rows top row first, red-green-blue, deflated into the spool.
void spoolDeflated(Spool& spool, const Raster& page) {
    Pl_Function target("spool", nullptr, [&](unsigned char const* bytes, size_t length) {
        spool.append(bytes, length);
    });
    Pl_Flate deflate("deflate", &target, Pl_Flate::a_deflate);
    const size_t lineBytes = size_t(int64_t{page.width} * page.channels);
    std::vector<uint8_t> line(size_t(page.stride) + 4);
    for (int32_t y = 0; y < page.height; ++y) {
        copyLineFromTop(page, y, line.data(), true);
        deflate.write(line.data(), lineBytes);
    }
    deflate.finish();
}

QPDFObjectHandle name(const char* text) {
    return QPDFObjectHandle::newName(text);
}

// The page's profile as an ICC-based color space, when it is one of the
// page's own kind (a gray profile for a gray page, RGB for color).
QPDFObjectHandle colorSpace(PdfSink& sink, const Raster& page) {
    const bool color = page.channels == 3;
    const std::vector<uint8_t>& profile = page.iccProfile;
    const char* kind = color ? "RGB " : "GRAY";
    if (page.bitsPerPixel == 1 || profile.size() < 128 ||
        std::memcmp(profile.data() + 16, kind, 4) != 0) {
        return name(color ? "/DeviceRGB" : "/DeviceGray");
    }
    const std::string bytes(profile.begin(), profile.end());
    auto known = sink.profiles.find(bytes);
    if (known != sink.profiles.end()) return known->second;
    QPDFObjectHandle stream = sink.pdf.newStream(bytes);
    stream.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(page.channels));
    stream.getDict().replaceKey("/Alternate", name(color ? "/DeviceRGB" : "/DeviceGray"));
    QPDFObjectHandle space = QPDFObjectHandle::newArray();
    space.appendItem(name("/ICCBased"));
    space.appendItem(stream);
    sink.profiles.emplace(bytes, space);
    return space;
}

// Points (1/72 inch) across `pixels` at `dpi`.
double points(int32_t pixels, double dpi) {
    return double(pixels) * 72.0 / (dpi > 0 ? dpi : kDefaultDpi);
}

void addImagePage(PdfSink& sink, const Raster& page, bool lossless, const std::string& path) {
    const bool bilevel = page.bitsPerPixel == 1;
    Spool& spool = *sink.spool;
    const uint64_t start = spool.end;
    QPDFObjectHandle filter;
    QPDFObjectHandle parameters = QPDFObjectHandle::newNull();
    if (bilevel) {
        const std::vector<uint8_t> data = g4Bytes(path, page);
        spool.append(data.data(), data.size());
        // The fax data codes white as white runs: decoded with black as 0,
        // which the 1-bit gray space shows as black.
        filter = name("/CCITTFaxDecode");
        parameters = QPDFObjectHandle::newDictionary();
        parameters.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
        parameters.replaceKey("/Columns", QPDFObjectHandle::newInteger(page.width));
        parameters.replaceKey("/Rows", QPDFObjectHandle::newInteger(page.height));
        parameters.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(false));
    } else if (lossless) {
        spoolDeflated(spool, page);
        filter = name("/FlateDecode");
    } else {
        const std::vector<uint8_t> data = encodeJpeg(path, page);
        spool.append(data.data(), data.size());
        filter = name("/DCTDecode");
    }
    QPDFObjectHandle image = sink.pdf.newStream();
    QPDFObjectHandle dictionary = image.getDict();
    dictionary.replaceKey("/Type", name("/XObject"));
    dictionary.replaceKey("/Subtype", name("/Image"));
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(page.width));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(page.height));
    dictionary.replaceKey("/ColorSpace", colorSpace(sink, page));
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bilevel ? 1 : 8));
    image.replaceStreamData(sink.spool, filter, parameters);
    spool.streams[image.getObjGen()] = SpooledStream{start, spool.end - start};

    const bool stated = page.resolution.known();
    const double width = points(page.width, stated ? dotsPerInch(page.resolution, false) : 0.0);
    const double height = points(page.height, stated ? dotsPerInch(page.resolution, true) : 0.0);
    char drawing[160];
    std::snprintf(drawing, sizeof drawing, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q", width, height);
    QPDFObjectHandle content = sink.pdf.newStream(drawing);

    QPDFObjectHandle box = QPDFObjectHandle::newArray();
    box.appendItem(QPDFObjectHandle::newInteger(0));
    box.appendItem(QPDFObjectHandle::newInteger(0));
    box.appendItem(QPDFObjectHandle::newReal(width, 4));
    box.appendItem(QPDFObjectHandle::newReal(height, 4));
    QPDFObjectHandle images = QPDFObjectHandle::newDictionary();
    images.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", images);
    QPDFObjectHandle pageObject = QPDFObjectHandle::newDictionary();
    pageObject.replaceKey("/Type", name("/Page"));
    pageObject.replaceKey("/MediaBox", box);
    pageObject.replaceKey("/Resources", resources);
    pageObject.replaceKey("/Contents", content);
    QPDFPageDocumentHelper(sink.pdf).addPage(
        QPDFPageObjectHelper(sink.pdf.makeIndirectObject(pageObject)), false);
}

// qpdf reports through exceptions; the file's own failure is a CliError.
template <typename Work>
void throughQpdf(const std::string& path, Work&& work) {
    try {
        work();
    } catch (const CliError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        fileError(path, std::string("cannot be written as PDF (") + error.what() + ")",
                  PIXWELL_FILES_E_WRITE);
    }
}

}  // namespace

PdfSink* openPdfSink(const std::string& path, int descriptor, const std::string& besidePath) {
    auto sink = std::make_unique<PdfSink>();
    throughQpdf(path, [&] {
        sink->pdf.setSuppressWarnings(true);
        sink->pdf.emptyPDF();
    });
    if (descriptor >= 0) {
        sink->spool->descriptor = openScratchBeside(path, besidePath);
        sink->output = descriptor;
    }
    return sink.release();
}

void writePdfPage(const std::string& path, PdfSink* sink, const Raster& page, bool lossless) {
    throughQpdf(path, [&] { addImagePage(*sink, page, lossless, path); });
    ++sink->pages;
}

std::vector<uint8_t> finishPdfSink(const std::string& path, PdfSink* sink) {
    std::unique_ptr<PdfSink> owned(sink);
    if (owned->pages == 0) fileError(path, "no page to write", PIXWELL_FILES_E_INVALID_ARGUMENT);
    std::vector<uint8_t> bytes;
    throughQpdf(path, [&] {
        QPDFWriter writer(owned->pdf);
        if (owned->output >= 0) {
            const int own = dup(owned->output);
            std::FILE* stream = own >= 0 ? fdopen(own, "wb") : nullptr;
            if (stream == nullptr) {
                if (own >= 0) close(own);
                fileError(path, std::string("cannot be written (") + std::strerror(errno) + ")",
                          PIXWELL_FILES_E_WRITE);
            }
            writer.setOutputFile(path.c_str(), stream, true);
        } else {
            writer.setOutputMemory();
        }
        // The same pages give the same file.
        writer.setDeterministicID(true);
        writer.write();
        if (owned->output < 0) {
            std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
            bytes.assign(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
        }
    });
    return bytes;
}

void closePdfSink(PdfSink* sink) {
    delete sink;
}

}  // namespace pixwell_cli

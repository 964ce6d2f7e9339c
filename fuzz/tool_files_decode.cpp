// Arbitrary bytes as a picture file for the file library (PNG, TIFF,
// JPEG and BMP, page by page, with and without EXIF orientation): it
// refuses with a one-line message or gives pages of the stated size whose
// rows are all there. A page written as PNG and as TIFF by the same layer
// decodes to the same rows and resolution again; written as PDF (JPEG and
// deflated pages, through qpdf) it makes a whole file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "file_errors.h"
#include "formats.h"
#include "fuzz_input.h"
#include "page_reader.h"

namespace {

using pixwell_fuzz::require;
using namespace pixwell_cli;

// Small files may state huge pictures that reach no other code and only
// slow the fuzzer; they are measured from their headers and skipped.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 18;
constexpr int kFuzzMaxPages = 16;

bool oneLine(const CliError& error) {
    return !error.message.empty() && error.message.find('\n') == std::string::npos;
}

// The pages' sizes from the headers alone; false when refused or too big.
bool smallEnough(const std::vector<uint8_t>& file) {
    try {
        PageReader reader;
        ReaderFlags flags;
        flags.headerOnly = true;
        openPageReader(reader, "input", file, flags);
        Raster page;
        int pages = 0;
        while (readNextPage(reader, page)) {
            if (++pages > kFuzzMaxPages) return false;
            if (int64_t{page.width} * page.height > kFuzzMaxPixels) return false;
            // Turned pages swap their sides; the budget is the same.
        }
        return pages > 0;
    } catch (const CliError& error) {
        require(oneLine(error));
        return false;
    }
}

void checkPage(const Raster& page) {
    require(page.width > 0 && page.height > 0);
    require(page.channels == 1 || page.channels == 3);
    require(page.bitsPerPixel == 8 * page.channels);
    require(page.stride >= int64_t{page.width} * page.channels && page.stride % 4 == 0);
    require(page.bytes.size() == static_cast<size_t>(page.stride * page.height));
    require(page.orientation >= 1 && page.orientation <= 8);
}

void checkRoundTrip(const Raster& page, FileFormat format) {
    const std::vector<uint8_t> file = encodeFile("output", format, {page});
    PageReader reader;
    ReaderFlags flags;
    flags.autoOrient = false;
    openPageReader(reader, "output", file, flags);
    Raster again;
    require(readNextPage(reader, again));
    require(again.width == page.width && again.height == page.height);
    require(again.channels == page.channels);
    // TIFF keeps a resolution as a single-precision count per centimetre:
    // exact for integer counts per metre below 2^20 (26,000 dpi, past any
    // scanner), to float precision above.
    constexpr int32_t kExactResolution = int32_t{1} << 20;
    if (pelsPerMetreX(page.resolution) < kExactResolution || format != FileFormat::Tiff) {
        require(pelsPerMetreX(again.resolution) == pelsPerMetreX(page.resolution));
    }
    const size_t lineBytes = size_t(page.width) * size_t(page.channels);
    for (int32_t line = 0; line < page.height; ++line) {
        require(std::memcmp(again.lineFromTop(line), page.lineFromTop(line), lineBytes) == 0);
    }
}

void checkPdf(const Raster& page, bool lossless) {
    PageWriter writer;
    openPageWriter(writer, "output", FileFormat::Pdf, 1);
    writer.lossless = lossless;
    addPage(writer, page);
    const std::vector<uint8_t> file = finishPages(writer);
    const char head[] = "%PDF-";
    const char tail[] = "%%EOF\n";
    require(file.size() > sizeof head + sizeof tail);
    require(std::memcmp(file.data(), head, sizeof head - 1) == 0);
    require(std::memcmp(file.data() + file.size() - (sizeof tail - 1), tail, sizeof tail - 1) == 0);
}

void decodeAll(const std::vector<uint8_t>& file, bool autoOrient, bool roundTrip) {
    try {
        PageReader reader;
        ReaderFlags flags;
        flags.autoOrient = autoOrient;
        openPageReader(reader, "input", file, flags);
        Raster page;
        while (readNextPage(reader, page)) {
            checkPage(page);
            if (roundTrip) {
                checkRoundTrip(page, FileFormat::Png);
                checkRoundTrip(page, FileFormat::Tiff);
                checkPdf(page, reader.nextIndex % 2 == 0);
            }
        }
    } catch (const CliError& error) {
        require(oneLine(error));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    if (!smallEnough(file)) return 0;
    decodeAll(file, true, true);
    decodeAll(file, false, false);
    return 0;
}

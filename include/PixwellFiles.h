/*
 * PixwellFiles: picture files (BMP, PNG, TIFF, JPEG) read from and
 * written to memory or files, and PDF files written, with a flat C interface; the pixwell tool is
 * built from the same code, so every host decodes and encodes files as the
 * tool does. It is a library of its own beside PixwellAPI, which never
 * reads or writes files; the rows it gives are what PixwellAPI's SetBitmap
 * takes and the rows it takes are what GetBitmap gives. CMake:
 * find_package(PixwellFiles), target PixwellFiles::PixwellFiles;
 * pkg-config: pixwellfiles.
 *
 * Rows: 8 bits a sample, one byte (gray) or three bytes blue, green, red
 * per pixel, or 1 bit a pixel (bit 7 of byte 0 is the left pixel, 1 is
 * white) for bilevel pages written out. Rows are padded to a multiple of 4
 * bytes.
 *
 * Errors: every function returns a result code (PIXWELL_FILES_OK is 0);
 * after a failure PixwellFilesLastMessage gives one line saying what is
 * wrong, starting with the name given for the file ("scan.tif: damaged
 * TIFF file (...)"). A decoder refuses a truncated, corrupt or inconsistent
 * file rather than give made-up rows.
 *
 * Threads: readers and writers are independent objects; one object must not
 * be used by two calls at once. The last message is kept per thread. The
 * library installs no signal handlers (the tool does, to remove a
 * temporary file when it is stopped during a write).
 *
 * Limits: a page of more than 2^28 pixels (or more than the process's
 * address space allows, at 32 bytes a pixel) is refused before its rows
 * are decoded, as is a page whose header states more pixels than its
 * compressed bytes could hold.
 *
 * No callbacks, no environment variables; nothing throws across the
 * interface. This header compiles as C and as C++.
 */
#ifndef PIXWELL_FILES_H
#define PIXWELL_FILES_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PIXWELL_FILES_CALL __cdecl
#else
#define PIXWELL_FILES_CALL
#endif

#if defined(PIXWELL_FILES_STATIC)
#define PIXWELL_FILES_EXPORT
#elif defined(_WIN32) && defined(PIXWELL_FILES_BUILDING)
#define PIXWELL_FILES_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define PIXWELL_FILES_EXPORT __declspec(dllimport)
#elif defined(PIXWELL_FILES_BUILDING)
#define PIXWELL_FILES_EXPORT __attribute__((visibility("default")))
#else
#define PIXWELL_FILES_EXPORT
#endif

/* Result codes. */
#define PIXWELL_FILES_OK 0
/* PixwellFilesNextPage: the file has no further page (not an error). */
#define PIXWELL_FILES_END 1
/* Not a file of a format this build reads, or a variant it cannot decode. */
#define PIXWELL_FILES_E_UNSUPPORTED 2
/* Truncated, corrupt or inconsistent: a header states more than the file
 * holds, compressed data is damaged, the decoder lost data. */
#define PIXWELL_FILES_E_DAMAGED 3
/* Larger than the picture budget (2^28 pixels, less where this process
 * has less memory). */
#define PIXWELL_FILES_E_TOO_LARGE 4
#define PIXWELL_FILES_E_OUT_OF_MEMORY 5
/* A NULL or out-of-range argument, a page the format cannot hold, a call
 * out of order. */
#define PIXWELL_FILES_E_INVALID_ARGUMENT 6
/* The output could not be written (PixwellFilesWriteFile and
 * PixwellFilesWriteBytes: a directory, a missing folder, no permission, a
 * full disk, a block device without PIXWELL_FILES_FORCE). */
#define PIXWELL_FILES_E_WRITE 7
/* The output is an existing file and PIXWELL_FILES_FORCE was not given. */
#define PIXWELL_FILES_E_EXISTS 8

/* Formats. */
#define PIXWELL_FILES_BMP 1
#define PIXWELL_FILES_PNG 2
#define PIXWELL_FILES_TIFF 3
#define PIXWELL_FILES_JPEG 4
/* Written only (through qpdf's library): one page per picture, 1-bit pages
 * as CCITT G4 images (the G4 data of the TIFF writer), gray and color pages
 * as JPEG images, or deflated rows with PixwellFilesSetLossless; a page
 * measures the picture at its resolution (300 dpi when none is stated). */
#define PIXWELL_FILES_PDF 5

/* Reader flags. */
/* Pages keep the order their rows are stored in: EXIF orientation is not
 * applied (by default JPEG, PNG and TIFF pages are turned upright). */
#define PIXWELL_FILES_NO_AUTO_ORIENT 0x1u
/* Bottom-up BMP files keep their stored order (row 0 is the bottom row,
 * the page's topDown is 0), as the tool's gray and bilevel commands convert
 * them. Without it every page is given top row first. */
#define PIXWELL_FILES_STORED_ORDER 0x2u
/* Sizes, channels and resolution only: no rows are decoded (rows is NULL),
 * and the pixel data need not be there. */
#define PIXWELL_FILES_HEADERS_ONLY 0x4u

/* Writer flags (PixwellFilesWriteFile, PixwellFilesWriteBytes,
 * PixwellFilesCheckOutput). */
/* Replace an existing regular file (or the one a symbolic link leads to). */
#define PIXWELL_FILES_FORCE 0x1u

/* Units of a page's stated resolution, kept as the file stated it so that a
 * page written again in a format of the same unit keeps the same number. */
#define PIXWELL_FILES_UNIT_NONE 0
#define PIXWELL_FILES_UNIT_PER_METRE 1
#define PIXWELL_FILES_UNIT_PER_INCH 2
#define PIXWELL_FILES_UNIT_PER_CENTIMETRE 3

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PixwellFilesReader PixwellFilesReader;
typedef struct PixwellFilesWriter PixwellFilesWriter;

/* One decoded page. Every pointer is owned by the reader and stays valid
 * until the next PixwellFilesNextPage or PixwellFilesCloseReader. */
typedef struct PixwellFilesPage {
    int32_t format;       /* PIXWELL_FILES_BMP ... of the file */
    int32_t width;
    int32_t height;
    int32_t channels;     /* 1 gray, 3 blue-green-red */
    int32_t topDown;      /* 0 only for a bottom-up BMP read with STORED_ORDER */
    int32_t reserved;
    int64_t rowStride;    /* bytes from one row to the next, a multiple of 4 */
    const uint8_t* rows;  /* height rows; NULL with HEADERS_ONLY */
    int64_t pageIndex;    /* 0 for the first page */
    int64_t pageCount;    /* pages the file holds; 0 when not known yet */
    /* The resolution as the file states it (unit NONE: none stated), and
     * the same in dots per inch (0 when none). */
    int32_t resolutionUnit;
    /* The file's EXIF orientation 1..8 (1 when none); the rows and sizes
     * are already turned upright unless the reader has NO_AUTO_ORIENT. */
    int32_t orientation;
    double resolutionX;
    double resolutionY;
    double dpiX;
    double dpiY;
    const uint8_t* iccProfile;  /* NULL when the file has none */
    uint32_t iccProfileSize;
    /* BMP only: 1 when PixwellAPI's SetBitmapImage would load the same
     * values from this file (plain 24- and 32-bit files, 8-bit files with
     * the identity gray ramp). */
    int32_t sameAsLibraryReader;
} PixwellFilesPage;

/* A page to write. 1-bit pages (bitsPerPixel 1) are written as bilevel PNG,
 * G4 TIFF (white 0), G4 PDF images and gray JPEG; 8 gray; 24
 * blue-green-red. */
typedef struct PixwellFilesOutputPage {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;  /* 1, 8 or 24 */
    int32_t topDown;       /* 0: rows[0] is the bottom row */
    int64_t rowStride;     /* at least the row's length in bytes */
    const uint8_t* rows;
    int32_t resolutionUnit;  /* PIXWELL_FILES_UNIT_*; NONE writes none */
    int32_t reserved;
    double resolutionX;
    double resolutionY;
    const uint8_t* iccProfile;  /* NULL or iccProfileSize bytes to embed */
    uint32_t iccProfileSize;
} PixwellFilesOutputPage;

/* The last failure's message on this thread, one line without a line
 * break; "" when none. Valid until the next call on this thread. */
PIXWELL_FILES_EXPORT const char* PIXWELL_FILES_CALL PixwellFilesLastMessage(void);

/* The format of a file from its first bytes (any length); 0 when it is none
 * this library knows. Formats left out of the build are reported as found
 * and refused when read. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesDetectFormat(const uint8_t* bytes,
                                                                           size_t size);

/* 1 when this build reads and writes `format` (PDF: writes), else 0; a
 * build without libpng, libtiff and libjpeg has BMP only. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesFormatAvailable(int32_t format);

/* The output format as the tool chooses it: `formatName` ("bmp", "png",
 * "tif"/"tiff", "jpg"/"jpeg", "pdf", any case) when not NULL or "", else
 * the extension of `path` (.bmp .png .tif .tiff .jpg .jpeg .pdf); a name without an
 * extension is BMP. Anything else is PIXWELL_FILES_E_INVALID_ARGUMENT. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesFormatFor(const char* path,
                                                                        const char* formatName,
                                                                        int32_t* format);

/* A reader of the file held in `bytes` (copied; the caller may release
 * them at once). `name` is used in messages (NULL: "input"). The file's
 * header is checked here; pages are decoded one at a time by
 * PixwellFilesNextPage, so memory holds one page whatever the file holds. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesOpenReader(
    const uint8_t* bytes, size_t size, const char* name, uint32_t flags,
    PixwellFilesReader** reader);

/* The next page into *page (cleared on failure); PIXWELL_FILES_END after
 * the last one. A damaged page is a failure, and the reader gives no
 * further page after it. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesNextPage(PixwellFilesReader* reader,
                                                                       PixwellFilesPage* page);

/* NULL is accepted and ignored. */
PIXWELL_FILES_EXPORT void PIXWELL_FILES_CALL PixwellFilesCloseReader(PixwellFilesReader* reader);

/* A writer of one file of `format`, made in memory and handed over by
 * PixwellFilesTakeBytes or PixwellFilesWriteFile; `name` is used in
 * messages. Only TIFF and PDF take more than one page. The encoded pages
 * are held until the end: for many pages, PixwellFilesOpenFileWriter. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesOpenWriter(int32_t format,
                                                                         const char* name,
                                                                         PixwellFilesWriter** writer);

/* Encodes one page (its rows are not kept). A second page for a format
 * other than TIFF or PDF is refused. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesAddPage(
    PixwellFilesWriter* writer, const PixwellFilesOutputPage* page);

/* Ends the file and hands its bytes over: *bytes is released with
 * PixwellFilesFree. The writer takes no further page. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesTakeBytes(PixwellFilesWriter* writer,
                                                                        uint8_t** bytes,
                                                                        size_t* size);

/* Ends the file and writes it to `path` as the tool writes its outputs: a
 * temporary file beside it renamed into place (a failure leaves nothing
 * behind); an existing regular file is replaced only with
 * PIXWELL_FILES_FORCE (a symbolic link keeps leading to the new file, whose
 * mode is the old file's); a directory is refused; a fifo or character
 * device is written as it is. "-" is standard output. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesWriteFile(PixwellFilesWriter* writer,
                                                                        const char* path,
                                                                        uint32_t flags);

/* NULL is accepted and ignored. */
PIXWELL_FILES_EXPORT void PIXWELL_FILES_CALL PixwellFilesCloseWriter(PixwellFilesWriter* writer);

/* States how many pages the file will hold, before the first
 * PixwellFilesAddPage: TIFF pages are then numbered "n of count" as the
 * tool numbers them (without it a file of several pages says "n of 0",
 * not known). 0 takes the statement back. The writer then holds the file
 * to it: a page past the count is refused, and ending the file with fewer
 * pages is PIXWELL_FILES_E_INVALID_ARGUMENT. More than 1 for a format other
 * than TIFF or PDF, a negative count, or a call after a page is refused. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesSetPageCount(PixwellFilesWriter* writer,
                                                                           int64_t count);

/* Writes `size` finished bytes made elsewhere (for instance the BMP file
 * PixwellAPI's GetBitmapImage gives) to `path` by the rules of
 * PixwellFilesWriteFile, with its flags and results. `bytes` may be NULL
 * when `size` is 0 (an empty file). */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesWriteBytes(const char* path,
                                                                         const uint8_t* bytes,
                                                                         size_t size,
                                                                         uint32_t flags);

/* Refuses, before any work, an output PixwellFilesWriteFile would refuse
 * (a directory, an existing file without PIXWELL_FILES_FORCE, a block
 * device without it, a name that cannot be looked up), with its results;
 * PIXWELL_FILES_OK when it may be tried (a missing folder is found when
 * writing, as the tool finds it). Nothing is created. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesCheckOutput(const char* path,
                                                                          uint32_t flags);

/* A writer bound to `path` from the start: TIFF and PDF pages are written
 * into a temporary file beside it as each is given (TIFF directory by
 * directory; PDF images kept in a scratch file there until
 * PixwellFilesFinishFile writes the document), so memory holds one page
 * whatever the file holds. The output is refused here as
 * PixwellFilesCheckOutput refuses it (`flags`: PIXWELL_FILES_FORCE); a fifo,
 * a device or standard output ("-") gets the bytes at the end. The file
 * reaches `path` only through PixwellFilesFinishFile; a writer closed
 * without it, or a failure, leaves nothing behind. PixwellFilesTakeBytes and
 * PixwellFilesWriteFile refuse such a writer. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesOpenFileWriter(
    int32_t format, const char* path, uint32_t flags, PixwellFilesWriter** writer);

/* Ends the file of PixwellFilesOpenFileWriter and renames it into place by
 * the rules of PixwellFilesWriteFile (the output is looked at again). The
 * writer takes no further page. */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesFinishFile(PixwellFilesWriter* writer);

/* 1: gray and color PDF pages are written lossless (their rows deflated,
 * FlateDecode) in place of JPEG; 0 (the default) JPEG. Before the first
 * page. TIFF, PNG and BMP pages are lossless anyway (accepted, nothing
 * changes); a JPEG writer refuses 1 (PIXWELL_FILES_E_INVALID_ARGUMENT). */
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesSetLossless(PixwellFilesWriter* writer,
                                                                          int32_t lossless);

/* Releases bytes from PixwellFilesTakeBytes; NULL is ignored. */
PIXWELL_FILES_EXPORT void PIXWELL_FILES_CALL PixwellFilesFree(void* block);

#ifdef __cplusplus
}
#endif

#endif /* PIXWELL_FILES_H */

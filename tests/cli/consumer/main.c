/* Loads a small picture, reads it back and checks it; then writes it as a
 * file through the file library (TIFF where the build has it, else BMP),
 * reads that file from disk and decodes it, and hands the decoded rows back
 * to the image library. Enough to prove that both installed headers compile
 * as C and both installed libraries link and run together.
 * Usage: consumer <scratch file to write> */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <PixwellAPI.h>
#include <PixwellFiles.h>

/* 2 x 2 pixels, blue-green-red, top row first, rows 8 bytes apart. */
static const uint8_t pixels[16] = {10, 20, 30, 40, 50, 60, 0, 0,
                                   70, 80, 90, 100, 110, 120, 0, 0};

static int fail(const char* what) {
    fprintf(stderr, "consumer: %s %s\n", what, PixwellFilesLastMessage());
    return 1;
}

static int roundTripThroughTheImageLibrary(const uint8_t* rows) {
    uint8_t back[16] = {0};
    int32_t width = 0;
    int32_t height = 0;
    Pixwell* image = CreatePixwell();
    if (image == NULL) {
        fprintf(stderr, "consumer: CreatePixwell returned NULL\n");
        return 1;
    }
    SetBitmap(image, 2, 2, 8, 3, rows);
    GetBitmapInfo(image, &width, &height);
    GetBitmap(image, NULL, NULL, 8, 3, back);
    DestroyPixwell(image);
    if (width != 2 || height != 2 || memcmp(back, pixels, sizeof back) != 0) {
        fprintf(stderr, "consumer: the picture did not come back (%d x %d)\n", (int)width,
                (int)height);
        return 1;
    }
    return 0;
}

static int writeFile(int32_t format, const char* path) {
    PixwellFilesOutputPage page;
    PixwellFilesWriter* writer = NULL;
    int32_t result;
    memset(&page, 0, sizeof page);
    page.width = 2;
    page.height = 2;
    page.bitsPerPixel = 24;
    page.topDown = 1;
    page.rowStride = 8;
    page.rows = pixels;
    if (PixwellFilesOpenWriter(format, path, &writer) != PIXWELL_FILES_OK) {
        return fail("open writer:");
    }
    result = PixwellFilesAddPage(writer, &page);
    if (result == PIXWELL_FILES_OK) {
        result = PixwellFilesWriteFile(writer, path, PIXWELL_FILES_FORCE);
    }
    PixwellFilesCloseWriter(writer);
    return result == PIXWELL_FILES_OK ? 0 : fail("write:");
}

/* The file's bytes from disk, as a host reads a scan; NULL on failure. */
static uint8_t* readBytes(const char* path, size_t* size) {
    uint8_t* bytes = NULL;
    long length;
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0
        && fseek(file, 0, SEEK_SET) == 0 && (bytes = malloc((size_t)length)) != NULL) {
        *size = fread(bytes, 1, (size_t)length, file);
        if (*size != (size_t)length) {
            free(bytes);
            bytes = NULL;
        }
    }
    fclose(file);
    return bytes;
}

static int readFileBack(int32_t format, const char* path) {
    PixwellFilesReader* reader = NULL;
    PixwellFilesPage page;
    size_t size = 0;
    int failed = 1;
    uint8_t* bytes = readBytes(path, &size);
    if (bytes == NULL) {
        fprintf(stderr, "consumer: cannot read %s back\n", path);
        return 1;
    }
    if (PixwellFilesOpenReader(bytes, size, path, 0, &reader) != PIXWELL_FILES_OK) {
        free(bytes);
        return fail("open reader:");
    }
    free(bytes); /* the reader keeps its own copy */
    if (PixwellFilesNextPage(reader, &page) != PIXWELL_FILES_OK) {
        failed = fail("page:");
    } else if (page.format != format || page.width != 2 || page.height != 2 || page.channels != 3
               || page.rowStride != 8) {
        fprintf(stderr, "consumer: page of format %d, %d x %d, %d channels\n", (int)page.format,
                (int)page.width, (int)page.height, (int)page.channels);
    } else {
        failed = roundTripThroughTheImageLibrary(page.rows);
    }
    PixwellFilesCloseReader(reader);
    return failed;
}

int main(int argc, char** argv) {
    int32_t format = PixwellFilesFormatAvailable(PIXWELL_FILES_TIFF) ? PIXWELL_FILES_TIFF
                                                                       : PIXWELL_FILES_BMP;
    if (argc != 2) {
        fprintf(stderr, "usage: consumer <scratch file>\n");
        return 2;
    }
    if (roundTripThroughTheImageLibrary(pixels) != 0 || writeFile(format, argv[1]) != 0
        || readFileBack(format, argv[1]) != 0) {
        return 1;
    }
    printf("consumer: ok (%s)\n", format == PIXWELL_FILES_TIFF ? "TIFF" : "BMP");
    return 0;
}

/*
 * PixwellAPI: a small image-processing library with a flat C interface.
 *
 * A host creates image objects, loads pictures from raw 8-bit rows or from
 * in-memory BMP files, transforms them (rotate/scale/crop, black-margin
 * removal, sharpening), measures their sharpness and reads them back.
 * Three stand-alone functions convert raw rows to 8-bit gray and 1-bit.
 * Every result is defined to the bit and is the same on every platform.
 *
 * Threads: calls on different objects may run at the same time, except
 * GetBitmapImage and GetSharpness, which share process-wide scratch buffers:
 * no two calls of those two may overlap, even on different objects.
 * One object must never be used by two calls at once.
 *
 * This header compiles as C and as C++.
 */
#ifndef PIXWELL_API_H
#define PIXWELL_API_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PIXWELL_CALL __cdecl
#else
#define PIXWELL_CALL
#endif

/* Symbol visibility. Windows exports come from the module definition file;
 * a host that links the import library gets dllimport declarations. */
#if defined(PIXWELL_STATIC) || (defined(_WIN32) && defined(PIXWELL_BUILDING))
#define PIXWELL_EXPORT
#elif defined(_WIN32)
#define PIXWELL_EXPORT __declspec(dllimport)
#elif defined(PIXWELL_BUILDING)
#define PIXWELL_EXPORT __attribute__((visibility("default")))
#else
#define PIXWELL_EXPORT
#endif

/* Result codes (the values of the Windows HRESULTs of the same names). */
#ifndef E_INVALIDARG
#define E_INVALIDARG ((int32_t)0x80070057L)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((int32_t)0x8007000EL)
#endif

/* Values of the `method` argument of Resample. */
#define PIXWELL_WINDOW_COPY (-1)
#define PIXWELL_NEAREST 0
#define PIXWELL_BILINEAR 1
#define PIXWELL_QUADRATIC 2
#define PIXWELL_CUBIC 3

#ifdef __cplusplus
extern "C" {
#endif

/* The image object; opaque to the host. */
typedef struct Pixwell Pixwell;

/* ---- Image object and raw rows ---------------------------------------- */

/* A new, empty object: 0 x 0, three channels, resolution 0 x 0 dpi (none
 * known until a BMP file states one) and resolution scale 1.0, so a picture
 * loaded only through SetBitmap is written with 0 pels per metre. Returns
 * NULL when memory runs out. */
PIXWELL_EXPORT Pixwell* PIXWELL_CALL CreatePixwell(void);

/* Releases the object and its planes. NULL is accepted and ignored. */
PIXWELL_EXPORT void PIXWELL_CALL DestroyPixwell(Pixwell* image);

/* Loads interleaved 8-bit rows. Row y starts at pixels + y * stride (stride
 * may be negative), pixel x at row start + x * bytesPerPixel. The channel
 * count becomes min(bytesPerPixel, 3); byte p of a pixel goes to plane
 * channelCount - 1 - p (blue-green-red bytes put red into plane 0); bytes
 * past the third are ignored. Always returns 0.
 * The planes are reallocated only when width * height changes. The
 * resolution (dpi) is kept; the resolution scale becomes 1.0.
 * A negative width or height, a bytesPerPixel below 1, a width * height
 * that overflows 32 bits, or planes that cannot be allocated leave the
 * object holding no picture (width, height and pixel count 0, no planes);
 * the result is still 0. */
PIXWELL_EXPORT int32_t PIXWELL_CALL SetBitmap(Pixwell* image, int32_t width, int32_t height,
                                              int32_t stride, int32_t bytesPerPixel,
                                              const uint8_t* pixels);

/* Stores the picture as packed rows of channelCount bytes per pixel at
 * pixels + y * stride; each byte is the low 8 bits of its plane value.
 * bytesPerPixel is not used. Bytes between the end of a row and the next
 * row are left untouched. widthOut and heightOut may be NULL; with NULL
 * pixels only the size is reported. Always returns 0. */
PIXWELL_EXPORT int32_t PIXWELL_CALL GetBitmap(Pixwell* image, int32_t* widthOut,
                                              int32_t* heightOut, int32_t stride,
                                              int32_t bytesPerPixel, uint8_t* pixels);

/* Reports the size; either pointer may be NULL. Always returns 0. */
PIXWELL_EXPORT int32_t PIXWELL_CALL GetBitmapInfo(Pixwell* image, int32_t* widthOut,
                                                  int32_t* heightOut);

/* Reports the resolution in dots per inch (0 x 0 until a BMP file set one).
 * Both pointers must be valid. Always returns 0. */
PIXWELL_EXPORT int32_t PIXWELL_CALL GetBitmapInfoDpi(Pixwell* image, int32_t* dpiXOut,
                                                     int32_t* dpiYOut);

/* ---- BMP files in memory ---------------------------------------------- */

/* Loads an uncompressed BMP file held in memory. Returns 0 when loaded, 1
 * when the bytes are not a readable BMP file, 2 for a compressed file
 * (any biCompression but 0; tested after the length checks, so a short
 * compressed file gives 1). On 1 or 2 the object is unchanged. The rows are
 * taken in stored order: plane row 0 is the first stored row (the bottom row
 * of a bottom-up file), and the signs of width and height are not otherwise
 * used. Bytes per pixel = biBitCount / 8; channels = min(that, 3), so a
 * 1- or 4-bit file loads no channel but sets the size and sizes the planes.
 * The palette is ignored: 8-bit files load their indices. dpi = pels per
 * metre * 0.0254, truncated. The resolution scale becomes 1.0.
 * The reader never reads past bmpSize bytes and reads the rows straight
 * from bmpData. Besides the checks above it returns 1 when bfOffBits leaves
 * no room for a 40-byte info header (below 54), when the rows it would load
 * (height - 1 padded rows plus the last row's pixels) do not lie inside the
 * file, also when a non-zero biSizeImage is too small for them, when a
 * header field overflows (width or height of -2^31, a row length past
 * 2^31 - 1 bytes, a computed row or block length past 2^32 - 1), and when
 * the planes would exceed 2^31 - 1 values or cannot be allocated (the planes
 * are obtained before the object changes, so it keeps its old picture). */
PIXWELL_EXPORT int32_t PIXWELL_CALL SetBitmapImage(Pixwell* image, const uint8_t* bmpData,
                                                   int32_t bmpSize);

/* Writes the picture as a top-down BMP file (8-bit with a gray-ramp palette
 * for one channel, 24-bit otherwise, stored bytes plane 0, 1, 2 from the low
 * 8 bits of each value) and returns its length. When *bmpBufferSize is below
 * the length, stores the length there and returns 0 (a size query passes 0
 * and may pass a NULL buffer); otherwise *bmpBufferSize keeps its value. The
 * whole stated capacity is zeroed before the file is written, so it must not
 * exceed the buffer. An empty picture, and one loaded from a 1- or 4-bit
 * file (no channels), give 0 with *bmpBufferSize unchanged. A two-channel
 * picture is written as 24-bit with the stored bytes plane 0, plane 1 and 0.
 * A resolution scale below 1.0 is raised to 1.0 and kept. Both pels-per-metre
 * fields come from dpiX: d = (float)dpiX * scale + 0.5f truncated, then
 * d / 0.0254 truncated; a negative d, or a value past 2^31 - 1, is written
 * as 0 (resolution unknown).
 * The picture is packed through one process-wide buffer that only grows.
 * When it cannot grow (memory runs out), and for a picture whose file would
 * be longer than 2^31 - 1 bytes, the result is 0 and nothing is written or
 * changed: *bmpBufferSize, the buffer, the object and the old scratch block
 * stay as they were. Not safe to overlap with another GetBitmapImage call. */
PIXWELL_EXPORT int32_t PIXWELL_CALL GetBitmapImage(Pixwell* image, uint32_t* bmpBufferSize,
                                                   uint8_t* bmpBuffer);

/* ---- Geometry ----------------------------------------------------------- */

/* Replaces the picture by the window of windowWidth x windowHeight source
 * pixels around (centerX, centerY), turned by angle radians and scaled by
 * scale, sampled with `method` (PIXWELL_NEAREST .. PIXWELL_CUBIC), or copied
 * axis-aligned (PIXWELL_WINDOW_COPY, also chosen when angle and scale - 1
 * are practically 0). Returns 0, E_INVALIDARG (zero scale, no picture) or
 * E_OUTOFMEMORY. */
PIXWELL_EXPORT int32_t PIXWELL_CALL Resample(Pixwell* image, float centerX, float centerY,
                                             float windowWidth, float windowHeight,
                                             float angle, float scale, int32_t method);

/* Crops the picture to its non-black content, trimmed to multiples of 4 on
 * both sides. Returns 0 (also when the picture is black everywhere and left
 * as it is), E_INVALIDARG (no picture) or E_OUTOFMEMORY (the object is then
 * unchanged). */
PIXWELL_EXPORT int32_t PIXWELL_CALL RemoveBlackMargin(Pixwell* image);

/* ---- Filters and measures ------------------------------------------------ */

/* Sharpens every channel with the 5-point Laplacian of strength amount; the
 * one-pixel frame becomes 0. amount 0 returns 0 at once. Returns 0,
 * E_INVALIDARG (no picture) or E_OUTOFMEMORY (object unchanged). */
PIXWELL_EXPORT int32_t PIXWELL_CALL Sharpen5(Pixwell* image, float amount);

/* Sharpens every channel in place with the 9-point Laplacian of strength
 * amount; the one-pixel frame keeps its values. amount 0 returns 0 at once.
 * Returns 0, E_INVALIDARG (no picture) or E_OUTOFMEMORY (object unchanged). */
PIXWELL_EXPORT int32_t PIXWELL_CALL Sharpen9(Pixwell* image, float amount);

/* Rates the sharpness of the window's bounding box: stores the measure
 * through sharpness (when not NULL) and returns 0. */
PIXWELL_EXPORT int32_t PIXWELL_CALL GetSharpness(Pixwell* image, float centerX, float centerY,
                                                 float windowWidth, float windowHeight,
                                                 float angle, int32_t* sharpness);

/* ---- Bit-depth conversions -------------------------------------------- */

/* The conversions return a new zero-filled block that the host owns and
 * releases: with GlobalFree on Windows (it comes from GlobalAlloc with
 * GMEM_ZEROINIT), with free() elsewhere (it comes from calloc). They return
 * NULL on invalid arguments, when memory runs out, and when a byte count of
 * the result or of a working buffer does not fit in 32 bits; the source is
 * then untouched. Output rows are padded to multiples of 4 bytes and keep the
 * source's row order. */

/* 24-bit rows to 8-bit gray rows: (b0 + b1 + b2) / 3, truncated. */
PIXWELL_EXPORT uint8_t* PIXWELL_CALL ConvertBmp24bpp_to_8bpp(int32_t width, int32_t height,
                                                             int32_t stride, int32_t bytesPerPixel,
                                                             const uint8_t* pixels);

/* 8-bit rows to 1-bit rows by error diffusion. The source rows are the
 * accumulator: on return their first width bytes hold the diffused values. */
PIXWELL_EXPORT uint8_t* PIXWELL_CALL ConvertBmp8bpp_to_1bpp(int32_t width, int32_t height,
                                                            int32_t stride, int32_t bytesPerPixel,
                                                            uint8_t* pixels);

/* 24-bit rows to 1-bit rows: the gray conversion then the diffusion. The
 * source is only read. */
PIXWELL_EXPORT uint8_t* PIXWELL_CALL ConvertBmp24bpp_to_1bpp(int32_t width, int32_t height,
                                                             int32_t stride, int32_t bytesPerPixel,
                                                             const uint8_t* pixels);

#ifdef __cplusplus
}
#endif

#endif /* PIXWELL_API_H */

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

/* Releases the object and its planes. NULL is accepted and ignored.
 * Memory: a picture of W x H pixels is held as three planes of W x H
 * values, each stored in one byte when every value the operation that wrote
 * the picture can produce lies in 0..255 (loading, quadratic, cubic, the
 * sharpening filters, and the copies and crops of such a picture), in four
 * otherwise (a bilinear turn whose border extrapolation leaves 0..255), plus
 * 64 bytes: 3 x W x H bytes for a loaded page. The stored form never changes
 * a value or a result. An operation that makes a new picture (Resample,
 * RemoveBlackMargin, Sharpen5's new plane, a load its planes do not fit)
 * holds both while it runs. The planes it replaced stay with the object as
 * spares (at most three) for the operations that follow, so that a host
 * working page after page obtains memory only when a step needs more than
 * before. A plane, spare or not, serves a need of n bytes when it holds at
 * least n and at most 2n; spares holding more than twice the larger of the
 * picture's bytes and those of the one before it are released, and all of
 * them when the object holds no picture, and here. So an object holds at most six planes, during a call
 * (besides working buffers) or between calls, each at most twice the larger
 * of its last two pictures; a host that keeps one page size holds two
 * pictures' planes. */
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
 * when the bytes are not a readable BMP file, 2 for a compressed file (any
 * biCompression but 0, once the first four checks below pass, so a short
 * compressed file gives 1). On 1 or 2 the object is unchanged. The rows are
 * taken in stored order: plane row 0 is the first stored row (the bottom row
 * of a bottom-up file), and the signs of width and height are not otherwise
 * used. Bytes per pixel = biBitCount / 8; channels = min(that, 3), so a
 * 1- or 4-bit file loads no channel but sets the size and sizes the planes.
 * The palette is ignored: 8-bit files load their indices. dpi = pels per
 * metre * 0.0254, truncated. The resolution scale becomes 1.0.
 * The reader never reads past bmpSize bytes and reads the rows straight
 * from bmpData. With W = |biWidth|, H = |biHeight|, it returns 1, in this
 * order, when:
 *  - bmpSize is 14 or less, or the data do not start with "BM";
 *  - bfOffBits is below 54 (no room for a 40-byte info header) or past
 *    bmpSize;
 *  - biWidth or biHeight is -2^31;
 *  - bmpSize is below bfOffBits + the block length: biSizeImage when it is
 *    not 0, else H rows of ceil(biBitCount * W / 8) bytes, each padded to a
 *    multiple of 4, the last row's padding included (a 57-byte 1 x 1 24-bit
 *    file with biSizeImage 0 is refused); also when that row or block
 *    length passes 2^32 - 1;
 *  - a row of W * (biBitCount / 8) bytes, padded to 4, passes 2^31 - 1;
 *  - the rows it reads, H - 1 padded rows plus the last row's pixels, do
 *    not fit between bfOffBits and bmpSize (a non-zero biSizeImage that is
 *    too small for them does not make them fit);
 *  - below 8 bits per pixel (no row is read), the same rows at biBitCount
 *    bits per pixel, 1 at least, do not fit there: a few header bytes
 *    cannot claim huge planes;
 *  - W * H passes 2^31 - 1, or the planes cannot be allocated (they are
 *    obtained before the object changes, so it keeps its old picture). */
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
 * When it cannot grow (memory runs out), the result is 0 and nothing is
 * written or changed: *bmpBufferSize, the buffer, the object and the old
 * scratch block stay as they were. A picture whose file would be longer
 * than 2^31 - 1 bytes also gives 0 with *bmpBufferSize and the buffer
 * untouched. A size query obtains that buffer too (and so fails the same
 * way) but does not pack the picture into it. Not safe to overlap with
 * another GetBitmapImage call. */
PIXWELL_EXPORT int32_t PIXWELL_CALL GetBitmapImage(Pixwell* image, uint32_t* bmpBufferSize,
                                                   uint8_t* bmpBuffer);

/* ---- Geometry ----------------------------------------------------------- */

/* Replaces the picture by the window of windowWidth x windowHeight source
 * pixels around (centerX, centerY), turned by angle radians and scaled by
 * scale, sampled with `method` (PIXWELL_NEAREST .. PIXWELL_CUBIC), or copied
 * axis-aligned (PIXWELL_WINDOW_COPY, also chosen when |scale - 1| + |angle|
 * is below 0.001 in single precision). Output positions outside a kernel's
 * reach become 0. Bilinear values are rounded and not clamped (they can
 * leave 0..255); quadratic and cubic values are truncated and clamped to
 * 0..255. Only the channels in use are written. The resolution is kept.
 * The window copy moves a window that crosses the left or top border inside
 * and cuts one that crosses the right or bottom border; a window starting at
 * or beyond the right or bottom border leaves width or height 0 and copies
 * nothing. An output size that truncates to 0 leaves the object holding no
 * picture (result 0).
 * Returns 0; E_INVALIDARG for a zero scale, an object without a picture, a
 * NaN or infinite argument, or an output width or height that comes out
 * negative (as a negative scale or window gives); E_OUTOFMEMORY when the
 * output would exceed 2^31 - 1 pixels or its planes cannot be allocated. On
 * either error the object is unchanged. A method outside -1..3 returns 0
 * with the new size and every plane zero-filled. Any 32-bit plane values
 * are accepted. */
PIXWELL_EXPORT int32_t PIXWELL_CALL Resample(Pixwell* image, float centerX, float centerY,
                                             float windowWidth, float windowHeight,
                                             float angle, float scale, int32_t method);

/* Crops the picture to its non-black content, trimmed to multiples of 4 on
 * both sides: a width remainder of 1 drops the last column, 2 the first and
 * the last, 3 the first and the last two (rows alike). A column or row is
 * content when the running 32-bit sum of its values over the channels in
 * use, pixel by pixel, turns positive or ends non-zero, so negative values
 * count with their sign. Content narrower or lower than 4 pixels leaves the
 * object holding no picture. All three planes are cropped alike.
 * Returns 0 (also when no column or no row is content, e.g. a picture black
 * everywhere: it is then left as it is), E_INVALIDARG (no picture) or
 * E_OUTOFMEMORY (the object is then unchanged). A picture that loses no
 * line keeps its planes and obtains no memory, so it cannot run out. */
PIXWELL_EXPORT int32_t PIXWELL_CALL RemoveBlackMargin(Pixwell* image);

/* ---- Filters and measures ------------------------------------------------ */

/* Both sharpening filters turn amount into two integer weights with 10
 * fractional bits, once per call, each step in single precision and each
 * weight truncated toward zero on its own:
 *   neighborWeight = amount * 1024
 *   centerWeight   = (amount * 4 + 1) * 1024   (Sharpen5)
 *                    (amount * 9 + 1) * 1024   (Sharpen9)
 * A pixel p becomes (centerWeight * p - neighborWeight * S) >> 10 (floor),
 * clamped to 0..255; S is the sum of the four edge neighbors (Sharpen5) or
 * of the whole 3x3 box including p (Sharpen9). Because the weights are
 * truncated separately, a flat area may move by one unit (amount 0.1).
 * No range is imposed on amount. A NaN or infinite amount, or one whose
 * weight leaves the int32 range, gives that weight the value -2^31; the
 * products and sums wrap modulo 2^32 (they do so also for plane values far
 * outside 0..255). The result is then defined and clamped but carries no
 * meaning; nothing crashes. Only channels 0 .. channelCount - 1 change. */

/* Sharpens every channel with the 5-point Laplacian into new planes; the
 * one-pixel frame becomes 0, and a picture narrower or lower than 3 pixels
 * becomes 0 everywhere. An amount equal to 0 (or -0) returns 0 at once,
 * even without a picture. Returns 0, E_INVALIDARG (no picture) or
 * E_OUTOFMEMORY: the one new plane the call needs (each old plane, once
 * read, takes the next channel's result) is obtained before anything
 * changes, so on that failure the object is exactly as it was. */
PIXWELL_EXPORT int32_t PIXWELL_CALL Sharpen5(Pixwell* image, float amount);

/* Sharpens every channel in place with the 9-point Laplacian; the one-pixel
 * frame keeps its values, and a picture narrower or lower than 3 pixels is
 * left as it is. An amount equal to 0 (or -0) returns 0 at once, even
 * without a picture. Returns 0, E_INVALIDARG (no picture) or E_OUTOFMEMORY
 * (its working buffer could not be obtained: three rows of 16-bit sums for
 * a picture stored in bytes, one plane's size otherwise; the object is
 * unchanged). */
PIXWELL_EXPORT int32_t PIXWELL_CALL Sharpen9(Pixwell* image, float amount);

/* Rates the sharpness of the window of windowWidth x windowHeight pixels
 * centered on (centerX, centerY) and turned by angle radians. Only the
 * window's axis-aligned bounding box is used, clipped to the picture: the
 * channels of each pixel are added, each row of the box has its integer
 * mean removed and is run through a 31-tap band-pass and a 31-tap low-pass
 * filter, and the measure is sqrt(bandEnergy / lowEnergy) * 10000,
 * truncated. It is 0 when the box has fewer than 31 columns or no row, and
 * when the low-pass energy is not above 500 per filter position (a flat or
 * horizontally striped box). Stores the measure through sharpness when it
 * is not NULL and always returns 0.
 * A process-wide row buffer is kept between calls and replaced only when
 * the box width changes. If a new one cannot be allocated the measure is 0
 * (still stored, still result 0) and the previous buffer stays in use for
 * later calls. Pixel sums and row totals wrap modulo 2^32. */
PIXWELL_EXPORT int32_t PIXWELL_CALL GetSharpness(Pixwell* image, float centerX, float centerY,
                                                 float windowWidth, float windowHeight,
                                                 float angle, int32_t* sharpness);

/* ---- Bit-depth conversions -------------------------------------------- */

/* The conversions take no image object. Source row y starts at
 * pixels + y * stride; rows keep their memory order in the result (nothing
 * is flipped). stride is not compared with width: the caller provides
 * (height - 1) * stride + width * 3 bytes (24-bit sources) or + width bytes
 * (8-bit source). bytesPerPixel must be at least 1 and has no other effect.
 *
 * The result is a new zero-filled block that the host owns and releases:
 * with GlobalFree on Windows (it comes from GlobalAlloc with GMEM_ZEROINIT,
 * fixed memory whose handle is its address), with free() elsewhere (it
 * comes from calloc). The library never releases it. Its rows are padded to
 * multiples of 4 bytes: gray rows are grayStride = width rounded up to 4
 * bytes, 1-bit rows bitStride = ceil(width / 8) rounded up to 4 bytes, and
 * the block is exactly stride x height bytes. The padding bytes, and in
 * 1-bit rows the bits after the last pixel, are 0. 1-bit rows hold 8
 * pixels a byte, the leftmost in the top bit; 1 marks a light pixel.
 *
 * NULL is the only sign of failure: for a width, height, stride or
 * bytesPerPixel below 1, a NULL pixels, memory running out, or a result
 * block or working buffer whose byte count does not fit in 32 bits (above
 * 4294967295 bytes; such sizes are refused before anything is allocated or
 * read). The source is then untouched. */

/* 24-bit rows to 8-bit gray rows: (b0 + b1 + b2) / 3, truncated, so the
 * byte order of a pixel does not matter. The source is only read. */
PIXWELL_EXPORT uint8_t* PIXWELL_CALL ConvertBmp24bpp_to_8bpp(int32_t width, int32_t height,
                                                             int32_t stride, int32_t bytesPerPixel,
                                                             const uint8_t* pixels);

/* 8-bit rows to 1-bit rows: a value above 128 is light; the error, divided
 * by 16 toward zero, goes 7/3/5/1 to the right, below-left, below and
 * below-right pixels, added modulo 256 and dropped at the picture's edges.
 * The source rows are the accumulator: on success their first width bytes
 * hold the diffused values (keep a copy if the gray values are still
 * needed); the bytes after them are never read or written. */
PIXWELL_EXPORT uint8_t* PIXWELL_CALL ConvertBmp8bpp_to_1bpp(int32_t width, int32_t height,
                                                            int32_t stride, int32_t bytesPerPixel,
                                                            uint8_t* pixels);

/* 24-bit rows to 1-bit rows: the same bits as ConvertBmp24bpp_to_8bpp
 * followed by ConvertBmp8bpp_to_1bpp on its result at stride grayStride.
 * The diffusion runs on working gray rows of grayStride x height bytes, so
 * those must fit in 32 bits too; the source is only read. */
PIXWELL_EXPORT uint8_t* PIXWELL_CALL ConvertBmp24bpp_to_1bpp(int32_t width, int32_t height,
                                                             int32_t stride, int32_t bytesPerPixel,
                                                             const uint8_t* pixels);

/* ---- Extension exports (ordinals 17 and up) ------------------------------ */

/* Measures the skew of the picture: the angle of its text lines, which is
 * the angle to pass to Resample, as it is, to turn them level (positive:
 * lines falling to the right, rows counted downward). Only -maxAngle ..
 * +maxAngle radians are searched, so an answer is never a quarter turn off.
 * Stores the angle in radians through `angle` and a confidence of 0..1000
 * through `confidence` (either may be NULL). Confidence 0 means nothing
 * line-like (a blank page, a photo, too little contrast); the angle is then
 * 0. The picture is only read. The rule, in integers unless it says double:
 *  1. Cells: rx = ceil(width / 900) limited to 1..64 and ry = ceil(height /
 *     2400) limited to 1..16 (cells are wide and low: slopes are read from
 *     rows). Cell (i, j) covers the rx pixels from (i rx, j ry) along pixel
 *     row j ry (the rows between are not read); the C = width / rx by
 *     R = height / ry cells that fit are used. A cell's sum is the sum of
 *     its pixels' values in the channels in use, each clamped to 0..255;
 *     with d = rx channelCount, its level is floor(sum / d).
 *  2. Ink: the histogram of the levels of the cells in rows 0, s, 2s, ...
 *     (s = max(1, floor(R / 512))) gives Otsu's threshold: of t = 1..255
 *     with both classes (level < t, level >= t) nonempty, the t with the
 *     largest n0 n1 (m1 - m0)^2 in double (counts, means; the first of
 *     equal ones). Nothing is line-like without such a t or when m1 - m0 <
 *     40 there. A cell of level l < t is ink, of weight 1 + min(15,
 *     (t - 1 - l) * 30 / t) (integer division: 16 from half the threshold
 *     down, so gray stroke edges count in part); ink 4-connected through ink
 *     to the outermost rows or columns of cells (a dark scanner border, a
 *     picture cut by the edge) is dropped. No ink left: nothing line-like.
 *     Below, a strip's count of a row is the sum of its cells' weights.
 *  3. Strips: the columns are cut into strips of w cells (the last may be
 *     narrower); strip k has the doubled center offset D = 2 k w + w - C. At
 *     a slope p (rows per column) it moves by q = floor(p * D * -8 + 0.5)
 *     sixteenths of a row (double, in that order).
 *  4. Sweep: rows are added in groups of g = max(1, ceil(R / 1000)) (ink of
 *     row y counts in group y / g) and w = 8. At a slope p the count of
 *     group y of a strip goes (16 - f) to group y + floor(q / 16) and f to
 *     the group below (f = q mod 16, so q counts in sixteenths); the
 *     contrast is the sum of squared differences of adjacent groups of this
 *     profile (each difference wrapping to 32 bits, the sum to 64; the fine
 *     search's sums alike). With K = ceil(maxAngle / (pi / 720)) in
 *     double and h = maxAngle / K, the contrast is taken at
 *     p = tan(k h) (rx / ry) / g for k = 0, 1, -1, 2, -2, .. K, -K, where tan
 *     is the library's correctly rounded sin over cos; the first largest
 *     wins (P, at a = k h).
 *  5. Confidence from the 2K + 1 sweep contrasts with median M: 0 when
 *     P < 3 M (or P = 0), 1000 when P >= 12 M, else
 *     max(1, trunc((P / M - 3) / 9 * 1000)), the ratio in double.
 *  6. Fine search: with c = tan(a) (rx / ry), the ink of column x moves up by
 *     floor(c * (2 x - C + 1) * 0.5 + 0.5) rows; then with w = 32 the fine
 *     contrast at an angle b uses p = tan(b) (rx / ry) - c: the strips' counts
 *     are placed at q sixteenths of a row in a profile A of 1/16 rows, A is
 *     summed by a running box of 16 twice (B), and the contrast is the sum
 *     of (B[m + 16] - B[m])^2 over all m: the sweep's contrast averaged over
 *     the sixteen placements of the row boundaries, so no slope is favored.
 *     It is taken at b = a + j (h / 2) for j = 0, 1, -1, 2, -2 (the first
 *     largest wins, j0), then a golden-section search (ratio r =
 *     0.6180339887498949, inner points hi - r (hi - lo) and lo + r (hi -
 *     lo), 14 steps, keeping the left part when its inner value is not
 *     lower) runs on [a + (j0 - 1) (h / 2), a + (j0 + 1) (h / 2)]. The angle
 *     is the final interval's middle, limited to +-maxAngle, as a float.
 * Returns 0; E_INVALIDARG for a NULL image (unlike the sixteen, it tests
 * its image pointer), an object without a picture, or a maxAngle that is
 * NaN, not above 0 or above pi / 4 (45 degrees, as a float); E_OUTOFMEMORY
 * when a working buffer cannot be obtained (nothing is stored then). A
 * picture of fewer than 2 x 2 cells, or without channels (a 1- or 4-bit BMP
 * file), is not line-like. So is a picture 0 pixels wide or high, which a
 * window copy cut at the picture's far border leaves (FindContentBox finds
 * such a picture all border, returning 1): 0 is returned, with angle 0 and
 * confidence 0. */
PIXWELL_EXPORT int32_t PIXWELL_CALL MeasureSkew(Pixwell* image, float maxAngle, float* angle,
                                                int32_t* confidence);

/* ---- Extension: borders that are dark but not black ------------------- */

/* A pixel is dark when the sum of its values over the channels in use, each
 * value clamped to 0..255 first, is below threshold x channelCount (for a
 * gray picture: its value is below threshold). A line (row or column) is
 * border when at least 3/4 of its pixels are dark: a border stays border
 * with noise, dust and bright specks on it, while a line of text on paper
 * does not become border. Starting from the whole
 * picture, each side moves inward while its outermost line, measured across
 * the rows (or columns) the other sides have left, is border; the sides are
 * taken again in turn (top, bottom, left, right) until none moves. So a side
 * loses lines only when its very first line is border, and only up to the
 * first line that is not: a page without a dark edge is never cropped, and
 * light paper between the border and a dark photo keeps the photo. Dark
 * content that fills 3/4 of the edge lines with no light line between it
 * and the edge is taken for border. Integer counts only; the box is the
 * same on every target. threshold 0 makes no pixel dark. A picture without
 * channels (loaded from a 1- or 4-bit file) has no dark pixel. */

/* Reports the content box: columns *left .. *left + *width - 1 and rows
 * *top .. *top + *height - 1 (any pointer may be NULL). Returns 0, or 1
 * when every line is border (an all-dark picture, or content too small to
 * make a line light): the box reported is then the whole picture. Returns
 * E_INVALIDARG, storing nothing, for a NULL image, no picture or a
 * threshold outside 0..255. Reads the picture only; obtains no memory. */
PIXWELL_EXPORT int32_t PIXWELL_CALL FindContentBox(Pixwell* image, int32_t threshold,
                                                   int32_t* left, int32_t* top,
                                                   int32_t* width, int32_t* height);

/* Crops the picture to FindContentBox's box, exactly, with no trimming to
 * multiples of 4, and returns FindContentBox's result: 0, 1 (every line is
 * border: the picture is left as it is) or E_INVALIDARG (nothing changes).
 * The crop is made in place in the planes of the channels in use (the
 * others are not written, as Resample leaves them): it obtains no memory,
 * so it cannot run out, and the planes keep the memory of the picture
 * before it until a picture of another pixel count replaces them. The
 * resolution is kept. */
PIXWELL_EXPORT int32_t PIXWELL_CALL RemoveDarkMargin(Pixwell* image, int32_t threshold);

/* ---- Extension: threshold binarization ---------------------------------- */

/* Values of the `method` argument of the two binarizations. */
#define PIXWELL_THRESHOLD_FIXED 0
#define PIXWELL_THRESHOLD_OTSU 1
#define PIXWELL_THRESHOLD_ADAPTIVE 2
#define PIXWELL_THRESHOLD_LOCAL 3

/* 8-bit gray rows to 1-bit rows by a threshold instead of error diffusion:
 * the block, its strides, padding, bit order and release are those of
 * ConvertBmp8bpp_to_1bpp, and 1 marks a light pixel (value above the
 * threshold), 0 a dark one. width, height, stride, bytesPerPixel and pixels
 * are as there, but the source rows are only read.
 *  - PIXWELL_THRESHOLD_FIXED: light when the value is above `threshold`
 *    (0..255; 128 gives the diffusion's own split without the diffusion).
 *  - PIXWELL_THRESHOLD_OTSU: the threshold t (0..254) that maximizes
 *    n0 * n1 * (mean1 - mean0)^2 over the picture's histogram, n0 and mean0
 *    being the count and mean of the values up to t, n1 and mean1 of those
 *    above it; counts and sums are exact integers, the score is taken in
 *    double precision in that order (the means, their difference squared,
 *    then times n0 * n1). Values
 *    of t with an empty class are skipped, and of equal scores the smallest
 *    t wins. A picture of one value has no split and uses 128.
 *  - PIXWELL_THRESHOLD_LOCAL (for flattened pages, pixwell clean's rule):
 *    Otsu's threshold t as above. The ink is faint when the n1 values above
 *    t, of sum s1, have a mean at most 32 above it (n1 > 0 and s1 <= (t +
 *    32) n1, exact integers): a split that close to the paper takes the
 *    halo of the strokes too. Where the ink is not faint the rule is Otsu's
 *    (dark when v <= t). Where it is, a local sum L of each pixel: along
 *    each row every value is replaced by the sum of the 7 values centred on
 *    it (positions beyond the row's ends taking the end value), three times
 *    over, then the same three times down each column (exact integers, at
 *    most 255 * 117649). A pixel of value v is dark when v <= t and either
 *    (v + 12) * 117649 <= L, that is when it is also at least 12 below its
 *    neighborhood's weighted mean (the halo of blurred faint strokes and
 *    the noise of the paper stay light), or 4 L <= 3 t * 117649 (inside a
 *    broad dark area, which is no darker than around it). Works on two
 *    planes of width x height 32-bit values of its own (faint ink only).
 *  - PIXWELL_THRESHOLD_ADAPTIVE (Sauvola's rule, for uneven lighting): the
 *    window of a pixel is the window x window square around it (window odd,
 *    3..255), clipped to the picture; with its pixel count n, value sum s
 *    and sum of squares q (exact integers), the pixel value v, k = strength
 *    (0..1) and the range R, each step in double precision as written:
 *      margin = (n * n) * (v * R) - ((R * n) * s) * (1 - k)
 *      light when margin > 0 and
 *                 margin * margin > ((s * k) * (s * k)) * (n * q - s * s)
 *    which is v > mean * (1 + k * (deviation / R - 1)), the deviation being
 *    sqrt(n * q - s * s) / n, multiplied out and squared (n * q - s * s is
 *    exact).
 *    R is `threshold` when it is 1..255 (128 is Sauvola's own choice for
 *    8-bit values). With `threshold` 0 it is automatic: the square root of
 *    the largest variance (n * q - s * s) / (n * n), in double steps, of the
 *    windows of rows 0, 4, 8, ..., raised to 32 when it is lower (paper and
 *    noise alone are not stretched into ink); this reads the source twice
 *    and suits pages whose ink contrast is faint, with k about 0.5. A larger
 *    k darkens less of the low-contrast background; a window of about twice
 *    the height of the text's letters suits text.
 * An argument a method does not use is not looked at, whatever its value:
 * `threshold` by Otsu's method and the local one, `window` and `strength` by
 * every method but the adaptive one. NULL, with nothing allocated or read,
 * for the conversions' invalid arguments, a method outside 0..3, or, among
 * the arguments the method uses, a threshold outside 0..255, an even window
 * or one outside 3..255, or a strength outside 0..1 (NaN included). The
 * adaptive method works on five rows of width 32-bit values of its own, the
 * local one on 2 width height + 3 width + 6 of them; the others obtain
 * nothing but the block. Like the block, that working memory must fit in
 * 32 bits (2^32 - 1 bytes: for the adaptive method a width up to
 * 214,748,364, for the local one about 2^29 pixels): NULL, with nothing
 * allocated or read, past it, and NULL as well when memory runs out. */
PIXWELL_EXPORT uint8_t* PIXWELL_CALL BinarizeBmp8bpp_to_1bpp(int32_t width, int32_t height,
                                                             int32_t stride, int32_t bytesPerPixel,
                                                             const uint8_t* pixels, int32_t method,
                                                             int32_t threshold, int32_t window,
                                                             float strength);

/* 24-bit rows to 1-bit rows: the gray rows of ConvertBmp24bpp_to_8bpp
 * binarized as BinarizeBmp8bpp_to_1bpp does, so both give the same bits for
 * the same gray values. The gray rows are a working buffer of grayStride x
 * height bytes, which must fit in 32 bits too; the source is only read. */
PIXWELL_EXPORT uint8_t* PIXWELL_CALL BinarizeBmp24bpp_to_1bpp(int32_t width, int32_t height,
                                                              int32_t stride,
                                                              int32_t bytesPerPixel,
                                                              const uint8_t* pixels,
                                                              int32_t method, int32_t threshold,
                                                              int32_t window, float strength);

/* ---- Extension: a turn with a fill value -------------------------------- */

/* Resample with a fill value (ordinal 22): the same arguments in the same
 * order, the same output size, the same rule for which output positions a
 * kernel reaches and the same values there; only the positions outside
 * every kernel's reach take fillValue in every channel in use, where
 * Resample puts 0 (Resample is ResampleFill with fillValue 0). For a
 * document page, 255 gives white corners where a turn uncovers them. The
 * window copy (PIXWELL_WINDOW_COPY, or a turn and zoom near the identity)
 * moves and cuts its window so that it covers every output pixel: fillValue
 * does not show there. A method outside -1..3 gives fillValue everywhere.
 * Returns what Resample returns, and E_INVALIDARG for a NULL image or a
 * fillValue outside 0..255 (checked first; the object is then unchanged).
 * Unlike Resample, it tests its image pointer. */
PIXWELL_EXPORT int32_t PIXWELL_CALL ResampleFill(Pixwell* image, float centerX, float centerY,
                                                 float windowWidth, float windowHeight,
                                                 float angle, float scale, int32_t method,
                                                 int32_t fillValue);

/* ---- Extension: document pages (ordinals 23 to 26) ---------------------- */

/* These work on the gray value of each pixel: the sum of its values over the
 * channels in use, each clamped to 0..255, divided by channelCount and
 * truncated (a picture without channels is paper, 255, everywhere). All
 * arithmetic is in integers. Each returns E_INVALIDARG, changing nothing,
 * for a NULL image, an object without a picture or an argument out of
 * range, and E_OUTOFMEMORY when a working buffer cannot be obtained (the
 * object is then unchanged). A picture 0 pixels wide or high, which a window
 * copy cut at the picture's far border leaves, holds no pixel:
 * MeasureBorderLevel reports level 0 and paper level 0, RemoveBed and
 * FlattenBackground return 0 and change nothing, and CleanPage, which needs
 * a page, returns E_INVALIDARG. */

/* The level that separates a dark scanner bed around the paper from the
 * paper, found from the picture's own levels; 0 when its edge is paper (a
 * page without a bed, or dim paper whose light falls off toward the edge).
 * Stores it through `level` and the paper's level through `paperLevel`
 * (either may be NULL). The rule:
 *  1. Cells: side c = max(1, ceil(min(width, height) / 512)); the
 *     floor(width / c) x floor(height / c) cells that fit, each the mean of
 *     its c x c gray values, truncated. Fewer than 3 x 3 cells: level 0,
 *     paper level 0.
 *  2. Reach: the cells of the outermost cell rows and columns are reached at
 *     their own value; every other cell at the smallest, over all 4-connected
 *     paths of cells from the edge to it, of the largest value on the path:
 *     the level one must climb to get there from the edge.
 *  3. Paper level P: the smallest v such that at least nine tenths of the
 *     cells have a value at most v. P below 64 gives level 0.
 *  4. With B(v) the number of cells reached below v and E(v) the number of
 *     edge cells whose value is below v, a level L of 8 .. P * 3 / 4
 *     (integer) qualifies when 8 E(L - 8) >= the number of edge cells (a bed
 *     covers an eighth of the edge) and 16 (B(L + 8) - B(L - 8)) <= B(L - 8)
 *     (few cells lie in the 16 levels around L, many below: a sharp step,
 *     not light falling off slowly). Of the qualifying L, those with the
 *     fewest cells in their 16 levels win; the level is the middle,
 *     (first + last) / 2, of the first unbroken run of them. None: level 0.
 * Returns 0 (the picture is only read) or an error as above. */
PIXWELL_EXPORT int32_t PIXWELL_CALL MeasureBorderLevel(Pixwell* image, int32_t* level,
                                                       int32_t* paperLevel);

/* Paints the scanner bed white and crops the lines that are wholly bed. The
 * bed is every pixel whose gray value is below `level` and that the
 * picture's edge reaches through such pixels (4-connected), widened by
 * r = 1 + min(width, height) / 512 pixels (every pixel within r rows and r
 * columns of a bed pixel), so the blurred step from bed to paper goes too.
 * Bed pixels take 255 in every channel in use; then each side moves inward
 * past the rows (top, bottom) and, across the rows left, the columns (left,
 * right) that are wholly bed. The crop is made in place, as RemoveDarkMargin
 * makes it (no memory is obtained for it). Paint white before a turn with a
 * white fill and no dark line is left at the turned page's edge. Returns 0;
 * 1 when every pixel is bed (the picture is left as it is); level 0 (no
 * bed) or a picture without channels returns 0 at once and changes nothing;
 * E_INVALIDARG for a level outside 0..255. Its working buffers take six
 * bytes a pixel. */
PIXWELL_EXPORT int32_t PIXWELL_CALL RemoveBed(Pixwell* image, int32_t level);

/* Flattens the light of every channel in use, so dim, uneven paper becomes
 * white and ink keeps its share of the paper's level:
 *  1. Cells of s x s pixels, s = cellSize, a power of two 4..128, or -1 for
 *     the power of two nearest min(width, height) / 40 limited to 8..128
 *     (64 for an A4 page at 300 dpi; of two equally near, the larger). The
 *     ceil(width / s) x ceil(height / s) cells include the partial ones at
 *     the right and bottom.
 *  2. Background per cell: the smallest v such that at least nine tenths of
 *     the cell's values, each clamped to 0..255, are at most v; then the
 *     largest of these over the 3 x 3 cells around (clipped to the grid);
 *     then the mean of those over the 3 x 3 cells around, truncated.
 *  3. At pixel (x, y), with t = x - s / 2: cell i = 0 and weight f = 0 when
 *     t < 0, else i = t / s and f = t mod s, and i = last cell, f = 0 when
 *     i is the last cell or beyond; likewise j, g from y. The background is
 *     ((b(i,j) (s - g) + b(i,j+1) g) (s - f) + (b(i+1,j) (s - g) +
 *     b(i+1,j+1) g) f + s s / 2) / (s s), truncated, the cells past the
 *     last being the last; raised to 1 when it is 0.
 *  4. The value v (clamped to 0..255) becomes min(255, (v 255 +
 *     floor(background / 2)) / background), truncated.
 * The size does not change. Returns 0, E_INVALIDARG for another cellSize,
 * or E_OUTOFMEMORY (its buffers: 256 counts for each cell of a row of
 * cells, three bytes a cell, 8 bytes a column and a 64 KiB table). */
PIXWELL_EXPORT int32_t PIXWELL_CALL FlattenBackground(Pixwell* image, int32_t cellSize);

/* Number of values CleanPage reports. */
#define PIXWELL_CLEAN_REPORT_COUNT 8

/* The document job on one page, with the same bits wherever it runs:
 *  1. The picture becomes one channel of its gray values.
 *  2. borderLevel -1 measures the level (MeasureBorderLevel), 0 removes no
 *     bed, 1..255 is the level; with a level above 0, the bed is found by
 *     RemoveBed's rule.
 *  3. cellSize as FlattenBackground takes it (-1 from the size before the
 *     crop), or 0 for no flattening; the flattening runs with the bed still
 *     dark, which a white bed would make the paper beside it look dim.
 *     Then the bed is painted and the lines wholly bed cropped, as RemoveBed
 *     does (when every pixel is bed, nothing is painted or cropped).
 *  4. maxAngle 0 measures no skew; otherwise MeasureSkew with maxAngle, and
 *     when its confidence is above 0 and at least minConfidence (0..1000)
 *     and the angle a is not 0, the page is turned. With |a| at least 0.001
 *     (as a float) as ResampleFill turns it with the center (width / 2.0,
 *     height / 2.0) and the window (width - 1) x (height - 1), each as a
 *     float, scale 1, cubic, fill 255: the size is kept and the uncovered
 *     corners are white. A smaller angle, which ResampleFill would copy, is
 *     applied as a shear of the columns: with t = a (x - width / 2.0) and
 *     b = floor(t) in double, f = trunc((t - b) 256), the value at (x, y)
 *     becomes (v(x, y + b) (256 - f) + v(x, y + b + 1) f + 128) >> 8, rows
 *     outside the picture counting as 255.
 * report (NULL, or PIXWELL_CLEAN_REPORT_COUNT values) takes: [0] the border
 * level used, [1] 1 when a bed was painted and cropped, else 0, [2] and [3]
 * the width and height after that crop, [4] the cell size used (0: none),
 * [5] the skew confidence (0 when not measured), [6] 1 when the page was
 * turned (or sheared), [7] the paper level measured with the border level
 * (else 0).
 * angle (may be NULL) takes the measured skew (0 when not measured). The
 * steps run on a gray copy, which replaces the picture only when all have
 * succeeded: on an error the object, report and angle are unchanged.
 * Returns 0; E_INVALIDARG for a borderLevel outside -1..255, a cellSize
 * FlattenBackground refuses other than 0, a maxAngle other than 0 that
 * MeasureSkew refuses, or a minConfidence outside 0..1000;
 * E_OUTOFMEMORY. The resolution is kept. */
PIXWELL_EXPORT int32_t PIXWELL_CALL CleanPage(Pixwell* image, int32_t borderLevel,
                                              int32_t cellSize, float maxAngle,
                                              int32_t minConfidence, int32_t* report,
                                              float* angle);

/* ---- Extension: page orientation ------------------------------------- */

/* Ordinal 27. Which quarter turn makes a page of text upright: stores the
 * clockwise turn in degrees (0, 90, 180 or 270) through `turn` and a
 * confidence of 0..1000 through `confidence` (either may be NULL).
 * Confidence 0 means nothing tells (a blank page, a photo, too little
 * text, or text whose lines show no clear direction); the turn is then 0.
 * The picture is only read. Latin-script text is assumed: its ascenders
 * and capitals put more ink above the x-height band than its descenders
 * put below, and unjustified lines start together and end apart. The
 * rule, in integers:
 *  1. Cells: s = ceil(max(width, height) / 1600) (at least 1); the
 *     C = width / s by R = height / s square cells of s x s pixels that fit
 *     are used. A cell's level is floor(sum / (s s channelCount)), the sum
 *     over its pixels and the channels in use, each value clamped to 0..255.
 *     C or R below 16, or no channels (a 1- or 4-bit BMP file): nothing
 *     tells.
 *  2. Paper: the cells are cut into blocks of 32 x 32 (the last ones
 *     smaller); a block's paper level p is the least level l for which the
 *     cells of level <= l number at least ceil(3 n / 4) of its n cells, its
 *     median q the least for which they number at least ceil(n / 2), and
 *     its depth d = max(12, floor(p / 16)). A block where fewer than half
 *     of its n cells (2 e < n) have a level within p - d .. p + d is a
 *     picture's and holds no ink; elsewhere a cell of level v is ink when
 *     v < p - max(d, 4 (p - q)) (grainy paper spreads its levels).
 *  3. Cleaning, each on the result of the one before: ink with no ink among
 *     its eight neighbors becomes paper; then every run of at least 32 ink
 *     cells along a row, and every such run along a column (both found on
 *     the same map), becomes paper (rules, frames); then ink 4-connected
 *     through ink to the outermost rows or columns becomes paper. No ink
 *     left: nothing tells.
 *  4. Profiles: along rows, the columns are cut into strips of 64 (the last
 *     may be narrower); at a shear h in -4..4 the ink cell (x, y) adds 1 to
 *     position y + 6 + floor((x mod 64) h / 48) of strip x / 64's profile
 *     (positions 0 .. R + 11). Along columns the same with x and y swapped
 *     (strips of rows, profiles of C + 12 positions). A profile's contrast
 *     is the sum of the squared differences of neighboring positions, with
 *     a 0 before the first and after the last. Each strip keeps the shear
 *     of its highest contrast, tried in the order 0, 1, -1, 2, -2, .. 4, -4
 *     (the first of equal ones); a direction's contrast is the sum of the
 *     kept contrasts of its strips.
 *  5. Lines: at each strip's kept shear, a line of a profile is a maximal
 *     run of positions a..b holding ink, with 3 <= b - a + 1 <= 48 and a
 *     peak (its largest count) P >= 4. Its core runs from the first
 *     position c0 to the last c1 of count c with 2 c >= P, of height
 *     k = c1 - c0 + 1; `before` is the ink of its positions before the
 *     core, `after` after it; it has extenders when 2 (before + after) >=
 *     P. A direction's common core K is the k from 4 to 48 that most of its
 *     lines with extenders have (the least of equal counts; 4 when there
 *     are none). A line votes when it has extenders, |k - K| <= max(1,
 *     floor(K / 5)), c0 - a <= K and b - c1 <= K: "before" when 2 before >
 *     3 after, "after" when 2 after > 3 before.
 *  6. Blocks: with the common core K of one direction, the profiles of the
 *     other direction at their kept shears are read for where its lines
 *     start. A block is a run of positions a..b of a profile, each end
 *     holding ink, in which no run of empty positions is 2 K long or longer,
 *     none joining it on either side, with b - a + 1 >= 4 K. With e =
 *     min(4 K, floor((b - a + 1) / 2)), `head` is the ink of its first e
 *     positions and `tail` of its last e; the block counts as "starts
 *     first" when 2 head >= 3 tail, else "starts last" when 2 tail >= 3
 *     head.
 *  7. Decision: a direction's score is its vote count times its contrast
 *     (64-bit); the lines run along the direction of the higher score (rows
 *     when equal), with V votes, B "before" and A "after", score S, the
 *     other direction's score S2. Fewer than 12 votes, or S = S2, tell
 *     nothing. Else, with ramp(v, lo, hi) = min(1000, max(0, (v - lo) 1000
 *     / (hi - lo))) (integer division toward zero), m = floor(1000 |B - A|
 *     / V), z = floor(1000 (B - A)^2 / V), and a = 4000 when S2 = 0 or
 *     floor(S / S2) >= 4, else floor(S / S2) 1000 + floor((S mod S2) /
 *     (floor(S2 / 1000) + 1)), the extenders say E = min(ramp(m, 200,
 *     600), min(1000, floor(1000 V / 48)), ramp(z, 10000, 20000), ramp(a,
 *     1500, 4000)) for tops first when B > A, else for tops last. The
 *     blocks read with this direction's K (for lines along rows, the blocks
 *     of the column profiles; along columns, of the row profiles) agree
 *     when they start where such tops put the start of a line: along rows
 *     "starts first" agrees with tops first and "starts last" with tops
 *     last, along columns the other way round; G blocks agree, O oppose,
 *     N = G + O. They say L = 0 when N = 0,
 *     else min(ramp(floor(1000 |G - O| / N), 600, 900), min(1000, floor(1000
 *     N / 12)), ramp(a, 1500, 4000)). With D = E + L when G >= O, else
 *     E - L, the confidence is min(1000, |D|); 0 tells nothing. The tops lie
 *     first as the extenders say when D >= 0, else last. The turn: rows and
 *     tops first (up) 0; rows and tops last 180; columns and tops first
 *     (to the left) 90; columns and tops last 270.
 * Returns 0 (a picture 0 pixels wide or high, which a window copy can leave,
 * tells nothing); E_INVALIDARG for a NULL image (unlike the sixteen, it tests
 * its image pointer) or an object without a picture; E_OUTOFMEMORY when a
 * working buffer cannot be obtained (nothing is stored then). */
PIXWELL_EXPORT int32_t PIXWELL_CALL MeasureOrientation(Pixwell* image, int32_t* turn,
                                                       int32_t* confidence);

/* ---- Extension: phone photos of pages ---------------------------------- */

/* Ordinal 28. Finds a page photographed on a table: stores through
 * `corners` (NULL, or 8 values) the page's four corners as x, y pairs in
 * pixels (pixel (x, y) is column x, row y), clockwise from the one nearest
 * the picture's top-left: top-left, top-right, bottom-right, bottom-left;
 * and through `confidence` (may be NULL) 0..1000. Confidence 0 means no
 * page edge was found (a scan whose page fills the picture, a photo
 * without a page, a page the edge cuts, a picture under 32 cells either
 * way); the corners are then the picture's own, (0, 0), (width - 1, 0),
 * (width - 1, height - 1), (0, height - 1). The picture is only read.
 * The rule, in integers up to the line fits, which are double steps as
 * written (the same bits everywhere):
 *  1. Cells: s = ceil(max(width, height) / 640) (at least 1); the
 *     C = width / s by R = height / s cells of s x s pixels that fit. A
 *     cell's level is floor(sum / (s s channelCount)), the sum over its
 *     pixels and the channels in use, each value clamped to 0..255.
 *  2. The threshold t is Otsu's on the levels' histogram: the t (0..254)
 *     with the largest (S0 n1 - S1 n0)^2 / (n0 n1), n0 cells at or below
 *     t summing to S0, n1 above summing to S1 (the first of equal ones; the
 *     difference in 64-bit integers, the rest in double). m0 = S0 / n0,
 *     m1 = S1 / n1, truncated, are the table's and the page's levels.
 *  3. Light cells (level above t) are opened by 5 x 5 (the smallest over
 *     the 5 cells along the row, then along the column, then the largest
 *     the same way; windows clipped to the grid). The page region starts
 *     as the largest 4-connected set of light cells (of equal ones the
 *     first in row order). Flat cells are those whose level L has
 *     20 L >= 17 M, M the largest level within 2 cells (rows, then columns,
 *     clipped), opened the same way: paper under a soft shadow is flat, the
 *     table beside the page's edge is not. The region grows 4-connected
 *     into flat cells, and every cell the grid's edge cannot reach without
 *     crossing it (the ink, pictures) is added.
 *  4. Extreme cells: of the region, the first in row order with the
 *     smallest x + y, the largest x - y, the largest x + y, the smallest
 *     x - y. Side k (top, right, bottom, left) runs from extreme cell k to
 *     k + 1; along its columns (top, bottom) or rows, from the smaller to
 *     the larger coordinate of the two, without floor(length / 10) at each
 *     end, the first region cell from the outside gives a point unless it
 *     lies on the grid's edge: with levels o (the cell before it), e (the
 *     cell) and i (the cell after it) and h = (o + i) / 2, the edge lies
 *     clamp((h - o) / (e - o), 0, 1) cells past the center of the cell
 *     before when e >= h, else 1 + clamp((h - e) / (i - e), 0, 1) cells past
 *     it (1.5 when i <= o).
 *  5. Each side's line, across = m along + q (y on x for top and bottom,
 *     x on y for the others), by least squares, then twice again over the
 *     points within 3, then 1.5 cells of the previous line (n, the sums of
 *     a, c, a a, a c in point order; m = (n Sac - Sa Sc) / (n Saa - Sa Sa),
 *     q = (Sc - m Sa) / n); fewer than 8 points or a zero divisor: nothing
 *     found. Corner k is where sides k - 1 and k meet: with the top or
 *     bottom line y = m x + q and the left or right one x = n y + r,
 *     x = (n q + r) / (1 - n m) (|1 - n m| at most 1e-9: nothing found) and
 *     y = m x + q. The four must turn clockwise at every corner (each cross
 *     product of consecutive sides above 0).
 *  6. The confidence is the least of five scores, each a ramp from 0 to
 *     1000 between two values (truncated): the share of the sides' cells
 *     whose points lie within 1.5 cells of the final lines (0.6..0.9),
 *     m1 - m0 (16..48), 1000 minus the ramp of the share of the grid's
 *     edge cells in the region (0.05..0.3), 1000 minus the ramp of
 *     |region cells / quadrilateral area - 1| (0.02..0.1), and the least of
 *     the ramp of the quadrilateral's share of the cells (0.03..0.08) and
 *     1000 minus its ramp (0.9..0.98).
 *  7. Corner (x, y) in cells is the pixel floor((x + 0.5) s), likewise y.
 * Returns 0, E_INVALIDARG (no picture) or E_OUTOFMEMORY (about 13 bytes a
 * cell). */
PIXWELL_EXPORT int32_t PIXWELL_CALL FindPageQuad(Pixwell* image, int32_t* corners,
                                                 int32_t* confidence);

/* Ordinal 29. Warps the quadrilateral `corners` (8 floats: x, y of the
 * top-left, top-right, bottom-right and bottom-left corners, pixel centers
 * at whole numbers, as FindPageQuad gives them) onto an upright width x
 * height rectangle, which becomes the picture (channels and resolution are
 * kept). Width or height 0 takes the size from the quadrilateral: the
 * longer of the top and bottom sides (the longer of the left and right),
 * sqrt(dx dx + dy dy) in double, rounded half up, plus one. Output pixel
 * (u, v) reads the source at
 *     x = (A u + (B v + C)) / (G u + (H v + 1)),
 *     y = (D u + (E v + F)) / (G u + (H v + 1))
 * (double steps in that order, the denominator once), the map that takes
 * the rectangle's corner pixels to the four corners: with the corners
 * (x0, y0) .. (x3, y3) as doubles, sx = ((x0 - x1) + x2) - x3 and sy
 * likewise; when both are 0, a = x1 - x0, b = x2 - x1, d = y1 - y0,
 * e = y2 - y1, g = h = 0; otherwise with dx1 = x1 - x2, dx2 = x3 - x2,
 * dy1 = y1 - y2, dy2 = y3 - y2, k = dx1 dy2 - dx2 dy1 (0: E_INVALIDARG),
 * g = (sx dy2 - dx2 sy) / k, h = (dx1 sy - sx dy1) / k, a = (x1 - x0) +
 * g x1, b = (x3 - x0) + h x3, d = (y1 - y0) + g y1, e = (y3 - y0) + h y3;
 * then A = a / W', B = b / H', C = x0, D = d / W', E = e / H', F = y0,
 * G = g / W', H = h / H', where W' = width - 1 and H' = height - 1 (1 when
 * that is 0). The value there is `method`'s kernel exactly as Resample
 * evaluates it at a source position, clamped to 0..255; where the kernel
 * does not reach, `fillValue` in every channel. Returns 0; E_INVALIDARG for
 * a NULL pointer, no picture, a corner that is not finite, a negative size,
 * a method other than the four, a fillValue outside 0..255, or a map that
 * is not finite; E_OUTOFMEMORY (more than 2^31 - 1 output values, or no
 * memory). */
PIXWELL_EXPORT int32_t PIXWELL_CALL WarpQuad(Pixwell* image, const float* corners,
                                             int32_t width, int32_t height, int32_t method,
                                             int32_t fillValue);

#ifdef __cplusplus
}
#endif

#endif /* PIXWELL_API_H */

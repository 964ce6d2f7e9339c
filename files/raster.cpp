/*
 * Converts a picture's stated resolution to pels per metre or dots per inch, both by way of a
 * per-metre value, and sizes a raster's zeroed pixel buffer.
 */
#include "raster.h"

#include <cmath>
#include <new>

namespace pixwell_cli {

namespace {

double perMetre(const Resolution& resolution, double value) {
    switch (resolution.unit) {
        case ResolutionUnit::PerMetre: return value;
        case ResolutionUnit::PerInch: return value / 0.0254;
        case ResolutionUnit::PerCentimetre: return value * 100.0;
        case ResolutionUnit::None: break;
    }
    return 0.0;
}

int32_t roundedPelsPerMetre(const Resolution& resolution, double value) {
    if (!resolution.known()) return 0;
    const double rounded = std::floor(perMetre(resolution, value) + 0.5);
    // 72 per inch is 2834.65 per metre, giving 2835. The range is tested before the cast, which is
    // undefined for a double outside int32_t; NaN fails the test too.
    return rounded >= 1.0 && rounded <= 2147483647.0 ? static_cast<int32_t>(rounded) : 0;
}

}  // namespace

int32_t pelsPerMetreX(const Resolution& resolution) {
    return roundedPelsPerMetre(resolution, resolution.x);
}

int32_t pelsPerMetreY(const Resolution& resolution) {
    return roundedPelsPerMetre(resolution, resolution.y);
}

double dotsPerInch(const Resolution& resolution, bool yAxis) {
    if (!resolution.known()) return 0.0;
    return perMetre(resolution, yAxis ? resolution.y : resolution.x) * 0.0254;
}

bool allocateRaster(Raster& raster, int32_t width, int32_t height, int32_t channels) {
    // The product is taken in 64 bits so large sides cannot overflow it; a refusal leaves the
    // raster untouched.
    if (width < 1 || height < 1 || int64_t{width} * height > kMaxPixels) return false;
    raster.width = width;
    raster.height = height;
    raster.channels = channels;
    raster.bitsPerPixel = channels * 8;
    // 5 pixels of 3 channels need 15 bytes, padded to 16.
    raster.stride = (int64_t{width} * channels + 3) / 4 * 4;
    raster.bytes.assign(static_cast<size_t>(raster.stride * height), 0);
    return true;
}

}  // namespace pixwell_cli

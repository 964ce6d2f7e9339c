/*
 * Computes test pictures by arithmetic alone and hands out references to kept copies. A request
 * becomes a key of size, channels and margin; a miss builds the picture sample by sample from
 * hashes, a sine and sharp-edged shapes, a hit returns the one built before. The store has no
 * lock, so calls must not overlap.
 */
#include "pictures.h"

#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace bench {
namespace {

// Products bind before ^ and wrap as unsigned. The right shifts bring high bits down, since
// sample() keeps just the low five or six.
uint32_t hash(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

uint8_t sample(int32_t x, int32_t y, int32_t channel, int32_t width, int32_t height) {
    const double u = static_cast<double>(x) / width;
    const double v = static_cast<double>(y) / height;
    // Slow light falloff and a color tint that differs per channel.
    double value = 70.0 + 90.0 * u * (1.0 - 0.4 * v) + 25.0 * std::sin(6.0 * v + 2.0 * channel);
    // Texture: a few octaves of noise, strongest at the finest scale.
    value += static_cast<double>(hash(x, y, channel) & 31) - 16.0;
    // The shifts give each 4 x 4 block one value, from -16 to 15.5.
    value += 0.5 * (static_cast<double>(hash(x >> 2, y >> 2, channel + 7) & 63) - 32.0);
    // Edges: a grid of tiles and a disc with sharp borders.
    if (((x / 257) + (y / 193)) % 3 == 0) {
        value = 0.55 * value + 20.0 * channel;
    }
    const double dx = x - 0.62 * width;
    const double dy = y - 0.41 * height;
    // The radius is 0.2 * width, 800 pixels at width 4000.
    if (dx * dx + dy * dy < 0.04 * width * width) {
        value = 230.0 - 0.3 * value;
    }
    // The cast truncates, so 0.9 would turn into 0 and pass for frame; the floor of 1 keeps
    // content distinct from it.
    if (value < 1.0) value = 1.0;
    if (value > 255.0) value = 255.0;
    return static_cast<uint8_t>(value);
}

Picture build(int32_t width, int32_t height, int32_t channels, int32_t margin) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.stride = width * channels;
    picture.bytes.assign(static_cast<size_t>(picture.stride) * height, 0);
    for (int32_t y = margin; y < height - margin; ++y) {
        uint8_t* row = picture.bytes.data() + static_cast<size_t>(y) * picture.stride;
        for (int32_t x = margin; x < width - margin; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                row[x * channels + c] = sample(x, y, c, width, height);
            }
        }
    }
    return picture;
}

const Picture& cached(int32_t width, int32_t height, int32_t channels, int32_t margin) {
    static std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, std::unique_ptr<Picture>> store;
    // A miss inserts a null slot, filled below. Nothing is erased, so references handed out
    // earlier stay valid.
    auto& slot = store[{width, height, channels, margin}];
    if (!slot) {
        slot = std::make_unique<Picture>(build(width, height, channels, margin));
    }
    return *slot;
}

}  // namespace

const Picture& naturalPicture(int32_t width, int32_t height, int32_t channels) {
    return cached(width, height, channels, 0);
}

const Picture& framedPicture(int32_t width, int32_t height, int32_t channels, int32_t margin) {
    return cached(width, height, channels, margin);
}

std::string sizeName(int32_t width, int32_t height, int32_t channels) {
    return std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(channels);
}

std::string sizeName(const Shape& shape) {
    return sizeName(shape.width, shape.height, shape.channels);
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> list = {{4000, 3000, 3}, {4000, 3000, 1}, {640, 480, 3}};
    return list;
}

}  // namespace bench

// Decoding of fuzz inputs, shared by the targets. Values are taken from the
// front of the input; once it is used up every read gives 0, so any input
// decodes to a finite, valid sequence. fuzz/make_corpus.py writes inputs in
// this encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace pixwell_fuzz {

// A broken promise of the library: stops the run so the fuzzer keeps the input.
[[noreturn]] inline void fail() {
    std::abort();
}

inline void require(bool holds) {
    if (!holds) {
        fail();
    }
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    bool exhausted() const { return position >= size; }

    uint8_t byte() { return position < size ? data[position++] : 0; }

    uint16_t u16() {
        const uint16_t low = byte();
        return uint16_t(low | (uint16_t(byte()) << 8));
    }

    uint32_t u32() {
        const uint32_t low = u16();
        return low | (uint32_t(u16()) << 16);
    }

    int32_t i32() { return int32_t(u32()); }

    // Floats a host could pass: a selector byte picks a special value, raw
    // bits, or an ordinary value (a 16-bit number in steps of 1/64 or of 1).
    float real() {
        const uint8_t selector = byte();
        switch (selector) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return std::numeric_limits<float>::infinity();
            case 2: return -std::numeric_limits<float>::infinity();
            case 3: return 0.0f;
            case 4: return -0.0f;
            case 5: return std::numeric_limits<float>::max();
            case 6: return -std::numeric_limits<float>::max();
            case 7: return std::numeric_limits<float>::denorm_min();
            case 8: return -std::numeric_limits<float>::min();
            case 9: return 2147483648.0f;
            case 10: return -2147483648.0f;
            case 11: return 1e30f;
            case 12: return -1e30f;
            case 13: return 1e-30f;
            default: break;
        }
        if (selector < 48) {
            const uint32_t bits = u32();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        // Fine steps for small values, whole numbers for large ones.
        return float(int16_t(u16())) / (selector < 128 ? 64.0f : 1.0f);
    }

    std::vector<uint8_t> bytes(size_t count) {
        std::vector<uint8_t> out(count);
        for (uint8_t& value : out) {
            value = byte();
        }
        return out;
    }
};

// Pixel contents: a few input bytes seed a generator, so that large pictures
// need no large input. Mode picks noise, flat, sparse or binary-ish values.
inline void fillPixels(uint8_t* pixels, size_t count, uint32_t seed, uint8_t mode) {
    uint32_t state = seed | 1u;
    for (size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const uint8_t noise = uint8_t(state >> 24);
        switch (mode & 3) {
            case 0: pixels[i] = noise; break;
            case 1: pixels[i] = uint8_t(seed >> 8); break;
            case 2: pixels[i] = (noise & 0xF0) == 0 ? noise : 0; break;
            default: pixels[i] = (noise & 1) ? 255 : 0; break;
        }
    }
}

}  // namespace pixwell_fuzz

// Shared by the native benchmark and the Windows timing host: a scoped image
// object, loading a picture into one and the BMP file our writer makes.
#pragma once

#include <cstdint>
#include <vector>

#include "PixwellAPI.h"
#include "pictures.h"

namespace bench {

struct ImageObject {
    Pixwell* image = CreatePixwell();
    ImageObject() = default;
    ImageObject(const ImageObject&) = delete;
    ImageObject& operator=(const ImageObject&) = delete;
    ~ImageObject() { DestroyPixwell(image); }
};

inline void load(Pixwell* image, const Picture& picture) {
    SetBitmap(image, picture.width, picture.height, picture.stride, picture.channels,
              picture.bytes.data());
}

inline std::vector<uint8_t> ourFile(const Picture& picture) {
    ImageObject object;
    load(object.image, picture);
    uint32_t capacity = 0;
    GetBitmapImage(object.image, &capacity, nullptr);
    std::vector<uint8_t> file(capacity);
    GetBitmapImage(object.image, &capacity, file.data());
    return file;
}

}  // namespace bench

// Filter test pictures into and out of the library's image object.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "PixwellAPI.h"
#include "image/image.h"
#include "reference/filters_reference.h"
#include "support/image_ptr.h"
#include "support/plane_access.h"
#include "support/plane_form.h"

namespace support {

// Loads the picture through SetBitmap (low 8 bits of each value), then puts
// the full values into the planes so that out-of-range samples can be used.
inline ImagePtr load(const reference::Picture& picture) {
    ImagePtr image(CreatePixwell());
    const int32_t channels = picture.channelCount;
    std::vector<uint8_t> bytes(static_cast<size_t>(picture.width) * picture.height * channels);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            for (int32_t p = 0; p < channels; ++p) {
                bytes[(static_cast<size_t>(y) * picture.width + x) * channels + p] =
                    static_cast<uint8_t>(picture.at(channels - 1 - p, x, y));
            }
        }
    }
    SetBitmap(image.get(), picture.width, picture.height, picture.width * channels, channels,
              bytes.data());
    for (int32_t c = 0; c < channels; ++c) {
        std::memcpy(writablePlane(*image, c), picture.planes[c].data(),
                    picture.planes[c].size() * sizeof(int32_t));
    }
    return image;
}

// The storage forms a picture of 0..255 values can be handed over in.
using Form = PlaneForm;
constexpr Form kForms[] = {Form::wide, Form::narrow, Form::mid};

// load(), then the planes in `form` (narrowing needs values in 0..255,
// the 16-bit form values in -32768..32767),
// with no spares left over from the change of form, so a call's
// allocations depend on the call alone.
inline ImagePtr loadAs(const reference::Picture& picture, Form form) {
    ImagePtr image = load(picture);
    EXPECT_TRUE(putInForm(*image, form));
    pixwell::releaseSpares(*image);
    return image;
}

}  // namespace support

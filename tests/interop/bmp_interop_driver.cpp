// The library's side of the interop test, a client of the public header:
//   write DIR  writes NAME.bmp through GetBitmapImage for a set of pictures,
//              with NAME.rgb, the RGB pixels (top row first) that a decoder
//              must show;
//   read DIR   loads every NAME.bmp that has a NAME.expect beside it and
//              compares result, size and GetBitmap rows with it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "PixwellAPI.h"

namespace {

struct Picture {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
};

const Picture kPictures[] = {
    {"rgb_5x3", 5, 3, 3},   {"rgb_4x4", 4, 4, 3},   {"rgb_1x1", 1, 1, 3},
    {"rgb_33x17", 33, 17, 3}, {"rgba_6x5", 6, 5, 4}, {"gray_5x3", 5, 3, 1},
    {"gray_8x2", 8, 2, 1},  {"gray_31x9", 31, 9, 1}, {"two_7x3", 7, 3, 2},
};

std::vector<uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Raw bytes a, b, c in host order: three channels are shown as red a, green
// b, blue c; one as gray a; two (a, b) as red 0, green a, blue b.
std::vector<uint8_t> shownColors(const Picture& picture, const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> rgb;
    const int32_t channels = picture.bytesPerPixel < 3 ? picture.bytesPerPixel : 3;
    for (int32_t i = 0; i < picture.width * picture.height; ++i) {
        const uint8_t* pixel = &raw[static_cast<size_t>(i * picture.bytesPerPixel)];
        const uint8_t shown[3][3] = {{pixel[0], pixel[0], pixel[0]},
                                     {0, pixel[0], pixel[channels > 1 ? 1 : 0]},
                                     {pixel[0], pixel[channels > 1 ? 1 : 0], pixel[channels > 2 ? 2 : 0]}};
        rgb.insert(rgb.end(), shown[channels - 1], shown[channels - 1] + 3);
    }
    return rgb;
}

int writePictures(const std::filesystem::path& dir) {
    for (const Picture& picture : kPictures) {
        const size_t length = static_cast<size_t>(picture.width * picture.height * picture.bytesPerPixel);
        std::vector<uint8_t> raw(length);
        for (size_t i = 0; i < length; ++i) raw[i] = static_cast<uint8_t>((i * 37 + i / 7) & 0xFF);
        Pixwell* image = CreatePixwell();
        SetBitmap(image, picture.width, picture.height, picture.width * picture.bytesPerPixel,
                  picture.bytesPerPixel, raw.data());
        uint32_t capacity = 0;
        GetBitmapImage(image, &capacity, nullptr);
        std::vector<uint8_t> file(capacity);
        const int32_t written = GetBitmapImage(image, &capacity, file.data());
        DestroyPixwell(image);
        if (written <= 0 || static_cast<uint32_t>(written) != file.size()) {
            std::fprintf(stderr, "%s: GetBitmapImage returned %d\n", picture.name, written);
            return 1;
        }
        if (!writeAll(dir / (std::string(picture.name) + ".bmp"), file) ||
            !writeAll(dir / (std::string(picture.name) + ".rgb"), shownColors(picture, raw))) {
            return 1;
        }
    }
    return 0;
}

// NAME.expect: a line "result channels width height", then the rows that
// GetBitmap gives at a stride of width * channels.
bool checkLoad(const std::filesystem::path& bmp, const std::filesystem::path& expect) {
    const std::vector<uint8_t> file = readAll(bmp);
    const std::vector<uint8_t> expectation = readAll(expect);
    const auto lineEnd = std::find(expectation.begin(), expectation.end(), '\n');
    std::istringstream line(std::string(expectation.begin(), lineEnd));
    int32_t result = -1, channels = 0, width = 0, height = 0;
    line >> result >> channels >> width >> height;
    const std::vector<uint8_t> rows(lineEnd + 1, expectation.end());
    const std::string name = bmp.filename().string();

    Pixwell* image = CreatePixwell();
    const int32_t loaded = SetBitmapImage(image, file.data(), static_cast<int32_t>(file.size()));
    bool same = loaded == result;
    if (!same) std::fprintf(stderr, "%s: result %d, expected %d\n", name.c_str(), loaded, result);
    if (same && loaded == 0) {
        int32_t actualWidth = 0, actualHeight = 0;
        GetBitmapInfo(image, &actualWidth, &actualHeight);
        same = actualWidth == width && actualHeight == height;
        // Two fills: a byte that GetBitmap did (not) write shows in one of them.
        for (uint8_t fill : {0x00, 0xFF}) {
            std::vector<uint8_t> out(rows.size() + 16, fill);
            GetBitmap(image, nullptr, nullptr, width * channels, channels, out.data());
            same = same && std::equal(rows.begin(), rows.end(), out.begin()) &&
                   std::all_of(out.begin() + static_cast<ptrdiff_t>(rows.size()), out.end(),
                               [fill](uint8_t byte) { return byte == fill; });
        }
        if (!same) std::fprintf(stderr, "%s: size or rows differ\n", name.c_str());
    }
    DestroyPixwell(image);
    return same;
}

int readPictures(const std::filesystem::path& dir) {
    int checked = 0, failed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::filesystem::path expect = entry.path();
        if (expect.extension() != ".expect") continue;
        std::filesystem::path bmp = expect;
        bmp.replace_extension(".bmp");
        ++checked;
        if (!checkLoad(bmp, expect)) ++failed;
    }
    std::printf("loaded %d tool files, %d wrong\n", checked, failed);
    return checked == 0 || failed != 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s write|read DIR\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "write") return writePictures(argv[2]);
    if (mode == "read") return readPictures(argv[2]);
    return 2;
}

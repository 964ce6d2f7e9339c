// Times the library's operations through the DLL, named as the native
// benchmark names its "ours" side, so that one table shows both builds.
//   pixwell_dll_bench [name filter] [rounds]
// Rounds are interleaved: each round runs every operation once in turn. A
// round makes one untimed call, then repeats the operation until 20 ms have
// been timed and gives the mean per call; work that only prepares a call is
// not timed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PixwellAPI.h"
#include "image_object.h"
#include "pictures.h"

namespace {

using bench::ImageObject;
using bench::load;
using bench::ourFile;
using bench::Picture;
using bench::Shape;

double nowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// What one operation does: `prepare` (untimed) and `run` (timed) once per
// call, on an object that lives for the round.
enum class Kind {
    resample, margin, sharpen5, sharpen9, sharpness, setBitmap, getBitmap, loadFile, writeFile,
    gray, dither, colorDither
};

struct Operation {
    std::string name;
    Kind kind;
    Shape shape;
    int32_t method;
    float angle;
    float scale;
    std::vector<double> rounds;
    float window = 0.5f;  // in picture widths and heights; large: the whole turned page
};

const Picture& pictureOf(const Operation& operation) {
    if (operation.kind == Kind::margin) {
        return bench::framedPicture(operation.shape.width, operation.shape.height,
                                    operation.shape.channels, 100);
    }
    return bench::naturalPicture(operation.shape.width, operation.shape.height,
                                 operation.shape.channels);
}

double runRound(const Operation& operation) {
    const Picture& picture = pictureOf(operation);
    ImageObject object;
    std::vector<uint8_t> buffer;
    uint32_t capacity = 0;
    // The object holds planes of the picture's size before the round, as in
    // the native benchmark, where one object serves every iteration: loads
    // then fill the planes they find, and the other calls start as a host's.
    load(object.image, picture);
    if (operation.kind == Kind::getBitmap || operation.kind == Kind::dither) {
        buffer = picture.bytes;
    } else if (operation.kind == Kind::loadFile) {
        buffer = ourFile(picture);
    } else if (operation.kind == Kind::writeFile) {
        GetBitmapImage(object.image, &capacity, nullptr);
        buffer.resize(capacity);
    }
    // One untimed call first: the native benchmark runs every iteration on
    // one object, so its figure is the steady state of repeated calls (an
    // operation's new planes are the spares the call before left).
    double timed = 0.0;
    int calls = -1;
    while (timed < 20.0 || calls <= 0) {
        switch (operation.kind) {
            case Kind::resample:
            case Kind::margin:
            case Kind::sharpen5:
            case Kind::sharpen9:
                load(object.image, picture);
                break;
            case Kind::dither:
                std::memcpy(buffer.data(), picture.bytes.data(), buffer.size());
                break;
            default:
                break;
        }
        int32_t sharpness = 0;
        uint8_t* block = nullptr;
        const double start = nowMs();
        switch (operation.kind) {
            case Kind::resample:
                Resample(object.image, picture.width * 0.5f, picture.height * 0.5f,
                         picture.width * operation.window, picture.height * operation.window,
                         operation.angle, operation.scale, operation.method);
                break;
            case Kind::margin: RemoveBlackMargin(object.image); break;
            case Kind::sharpen5: Sharpen5(object.image, 0.5f); break;
            case Kind::sharpen9: Sharpen9(object.image, 0.5f); break;
            case Kind::sharpness:
                GetSharpness(object.image, picture.width * 0.5f, picture.height * 0.5f, 1000.0f,
                             1000.0f, 0.0f, &sharpness);
                break;
            case Kind::setBitmap: load(object.image, picture); break;
            case Kind::getBitmap:
                GetBitmap(object.image, nullptr, nullptr, picture.stride, picture.channels,
                          buffer.data());
                break;
            case Kind::loadFile:
                SetBitmapImage(object.image, buffer.data(), static_cast<int32_t>(buffer.size()));
                break;
            case Kind::writeFile: GetBitmapImage(object.image, &capacity, buffer.data()); break;
            case Kind::gray:
                block = ConvertBmp24bpp_to_8bpp(picture.width, picture.height, picture.stride, 3,
                                                picture.bytes.data());
                break;
            case Kind::dither:
                block = ConvertBmp8bpp_to_1bpp(picture.width, picture.height, picture.stride, 1,
                                               buffer.data());
                break;
            case Kind::colorDither:
                block = ConvertBmp24bpp_to_1bpp(picture.width, picture.height, picture.stride, 3,
                                                picture.bytes.data());
                break;
        }
        // The host releases a returned block; that is part of the call's cost.
        if (block != nullptr) {
            GlobalFree(block);
        }
        if (calls >= 0) {
            timed += nowMs() - start;
        }
        ++calls;
    }
    return timed / calls;
}

std::vector<Operation> allOperations() {
    std::vector<Operation> list;
    struct Method {
        int32_t value;
        const char* name;
    };
    const Method methods[] = {{PIXWELL_NEAREST, "nearest"},
                              {PIXWELL_BILINEAR, "bilinear"},
                              {PIXWELL_QUADRATIC, "quadratic"},
                              {PIXWELL_CUBIC, "cubic"}};
    const float scales[] = {1.0f, 0.5f, 2.0f};
    for (const Shape& shape : bench::shapes()) {
        const std::string size = bench::sizeName(shape);
        for (const Method& method : methods) {
            for (const float scale : scales) {
                char scaleName[16];
                std::snprintf(scaleName, sizeof scaleName, "%g", scale);
                list.push_back({std::string("Resample ") + method.name + " x" + scaleName + " " + size,
                                Kind::resample, shape, method.value, 0.3f, scale, {}});
            }
        }
        list.push_back({"Resample window copy " + size, Kind::resample, shape,
                        PIXWELL_WINDOW_COPY, 0.0f, 1.0f, {}});
        list.push_back({"RemoveBlackMargin " + size, Kind::margin, shape, 0, 0, 0, {}});
        list.push_back({"Sharpen5 " + size, Kind::sharpen5, shape, 0, 0, 0, {}});
        list.push_back({"Sharpen9 " + size, Kind::sharpen9, shape, 0, 0, 0, {}});
        list.push_back({"GetSharpness 1000 window " + size, Kind::sharpness, shape, 0, 0, 0, {}});
        list.push_back({"SetBitmap " + size, Kind::setBitmap, shape, 0, 0, 0, {}});
        list.push_back({"GetBitmap " + size, Kind::getBitmap, shape, 0, 0, 0, {}});
        list.push_back({"SetBitmapImage " + size, Kind::loadFile, shape, 0, 0, 0, {}});
        list.push_back({"GetBitmapImage " + size, Kind::writeFile, shape, 0, 0, 0, {}});
        if (shape.channels == 3) {
            const Shape gray{shape.width, shape.height, 1};
            list.push_back({"ConvertBmp24bpp_to_8bpp " + size, Kind::gray, shape, 0, 0, 0, {}});
            list.push_back({"ConvertBmp8bpp_to_1bpp " + bench::sizeName(gray), Kind::dither, gray,
                            0, 0, 0, {}});
            list.push_back({"ConvertBmp24bpp_to_1bpp " + size, Kind::colorDither, shape, 0, 0,
                            0, {}});
        }
    }
    // A scanned page straightened, as the native benchmark's page turns.
    const float eightDegrees = static_cast<float>(8.0 * 3.14159265358979323846 / 180.0);
    for (const Shape& page : {Shape{1000, 1000, 3}, Shape{4000, 3000, 3}, Shape{4960, 7016, 3}}) {
        for (const Method& method : methods) {
            if (method.value == PIXWELL_QUADRATIC) {
                continue;
            }
            list.push_back({std::string("Resample ") + method.name + " page turn 8deg " +
                                bench::sizeName(page),
                            Kind::resample, page, method.value, eightDegrees, 1.0f, {}, 1000.0f});
        }
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string filter = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<Operation> operations;
    for (Operation& operation : allOperations()) {
        if (operation.name.find(filter) != std::string::npos) {
            operations.push_back(operation);
        }
    }
    for (const Operation& operation : operations) {
        runRound(operation);  // warm-up: pictures built, code and heap warm
    }
    for (int round = 0; round < rounds; ++round) {
        for (Operation& operation : operations) {
            operation.rounds.push_back(runRound(operation));
        }
    }
    std::printf("{\"benchmarks\": [\n");
    for (size_t n = 0; n < operations.size(); ++n) {
        std::printf("  {\"name\": \"%s\", \"times_ms\": [", operations[n].name.c_str());
        for (size_t r = 0; r < operations[n].rounds.size(); ++r) {
            std::printf("%s%.4f", r == 0 ? "" : ", ", operations[n].rounds[r]);
        }
        std::printf("]}%s\n", n + 1 < operations.size() ? "," : "");
    }
    std::printf("]}\n");
    return 0;
}

// Host-side stand-ins for exports that the library does not have yet, so
// that the scenario runs while the library grows. Each returns what a
// refused call would and touches nothing. Goes away once all sixteen exist.
#include <cstring>
#include <string>

#include "exports.h"

namespace host {
namespace {

uint8_t* HOST_CDECL noBlock(int32_t, int32_t, int32_t, int32_t, const uint8_t*) {
    return nullptr;
}
uint8_t* HOST_CDECL noBlockInPlace(int32_t, int32_t, int32_t, int32_t, uint8_t*) {
    return nullptr;
}
int32_t HOST_CDECL noFile(Pixwell*, uint32_t*, uint8_t*) {
    return 0;
}
int32_t HOST_CDECL unreadable(Pixwell*, const uint8_t*, int32_t) {
    return 1;
}
int32_t HOST_CDECL noMeasure(Pixwell*, float, float, float, float, float, int32_t*) {
    return 0;
}
int32_t HOST_CDECL noMargin(Pixwell*) {
    return E_INVALIDARG;
}
int32_t HOST_CDECL noResample(Pixwell*, float, float, float, float, float, float, int32_t) {
    return E_INVALIDARG;
}
int32_t HOST_CDECL noSharpen(Pixwell*, float) {
    return E_INVALIDARG;
}

}  // namespace

void* pendingStandIn(const char* name) {
    struct StandIn {
        const char* name;
        void* function;
    };
    const StandIn standIns[] = {
        {"ConvertBmp24bpp_to_1bpp", reinterpret_cast<void*>(noBlock)},
        {"ConvertBmp24bpp_to_8bpp", reinterpret_cast<void*>(noBlock)},
        {"ConvertBmp8bpp_to_1bpp", reinterpret_cast<void*>(noBlockInPlace)},
        {"GetBitmapImage", reinterpret_cast<void*>(noFile)},
        {"GetSharpness", reinterpret_cast<void*>(noMeasure)},
        {"RemoveBlackMargin", reinterpret_cast<void*>(noMargin)},
        {"Resample", reinterpret_cast<void*>(noResample)},
        {"SetBitmapImage", reinterpret_cast<void*>(unreadable)},
        {"Sharpen5", reinterpret_cast<void*>(noSharpen)},
        {"Sharpen9", reinterpret_cast<void*>(noSharpen)},
    };
    if (std::strstr(HOST_PENDING_EXPORTS, (std::string("|") + name + "|").c_str()) == nullptr) {
        return nullptr;
    }
    for (const StandIn& standIn : standIns) {
        if (std::strcmp(standIn.name, name) == 0) {
            return standIn.function;
        }
    }
    return nullptr;
}

}  // namespace host

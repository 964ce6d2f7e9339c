// The library as a host that loads it at run time sees it: one function
// pointer per export, typed with the caller-cleans-stack convention, and the
// export names in ordinal order.
#pragma once

#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#include "PixwellAPI.h"

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CDECL __cdecl
#else
#define HOST_CDECL
#endif

namespace host {

using ConvertBmp24bpp_to_1bppFn = uint8_t*(HOST_CDECL*)(int32_t, int32_t, int32_t, int32_t,
                                                         const uint8_t*);
using ConvertBmp24bpp_to_8bppFn = uint8_t*(HOST_CDECL*)(int32_t, int32_t, int32_t, int32_t,
                                                         const uint8_t*);
using ConvertBmp8bpp_to_1bppFn = uint8_t*(HOST_CDECL*)(int32_t, int32_t, int32_t, int32_t,
                                                        uint8_t*);
using CreatePixwellFn = Pixwell*(HOST_CDECL*)(void);
using DestroyPixwellFn = void(HOST_CDECL*)(Pixwell*);
using GetBitmapFn = int32_t(HOST_CDECL*)(Pixwell*, int32_t*, int32_t*, int32_t, int32_t,
                                         uint8_t*);
using GetBitmapImageFn = int32_t(HOST_CDECL*)(Pixwell*, uint32_t*, uint8_t*);
using GetBitmapInfoFn = int32_t(HOST_CDECL*)(Pixwell*, int32_t*, int32_t*);
using GetBitmapInfoDpiFn = int32_t(HOST_CDECL*)(Pixwell*, int32_t*, int32_t*);
using GetSharpnessFn = int32_t(HOST_CDECL*)(Pixwell*, float, float, float, float, float,
                                            int32_t*);
using RemoveBlackMarginFn = int32_t(HOST_CDECL*)(Pixwell*);
using ResampleFn = int32_t(HOST_CDECL*)(Pixwell*, float, float, float, float, float, float,
                                        int32_t);
using SetBitmapFn = int32_t(HOST_CDECL*)(Pixwell*, int32_t, int32_t, int32_t, int32_t,
                                         const uint8_t*);
using SetBitmapImageFn = int32_t(HOST_CDECL*)(Pixwell*, const uint8_t*, int32_t);
using Sharpen5Fn = int32_t(HOST_CDECL*)(Pixwell*, float);
using Sharpen9Fn = int32_t(HOST_CDECL*)(Pixwell*, float);
// Extension exports.
using MeasureSkewFn = int32_t(HOST_CDECL*)(Pixwell*, float, float*, int32_t*);
using FindContentBoxFn = int32_t(HOST_CDECL*)(Pixwell*, int32_t, int32_t*, int32_t*, int32_t*,
                                              int32_t*);
using RemoveDarkMarginFn = int32_t(HOST_CDECL*)(Pixwell*, int32_t);
using BinarizeBmp8bpp_to_1bppFn = uint8_t*(HOST_CDECL*)(int32_t, int32_t, int32_t, int32_t,
                                                         const uint8_t*, int32_t, int32_t,
                                                         int32_t, float);
using BinarizeBmp24bpp_to_1bppFn = uint8_t*(HOST_CDECL*)(int32_t, int32_t, int32_t, int32_t,
                                                          const uint8_t*, int32_t, int32_t,
                                                          int32_t, float);
using ResampleFillFn = int32_t(HOST_CDECL*)(Pixwell*, float, float, float, float, float, float,
                                            int32_t, int32_t);
using MeasureBorderLevelFn = int32_t(HOST_CDECL*)(Pixwell*, int32_t*, int32_t*);
using RemoveBedFn = int32_t(HOST_CDECL*)(Pixwell*, int32_t);
using FlattenBackgroundFn = int32_t(HOST_CDECL*)(Pixwell*, int32_t);
using CleanPageFn = int32_t(HOST_CDECL*)(Pixwell*, int32_t, int32_t, float, int32_t, int32_t*,
                                         float*);

// The host's own types must be the public header's, convention included.
#define HOST_SAME_TYPE(name) \
    static_assert(std::is_same_v<name##Fn, decltype(&::name)>, #name " differs from the header")
HOST_SAME_TYPE(ConvertBmp24bpp_to_1bpp);
HOST_SAME_TYPE(ConvertBmp24bpp_to_8bpp);
HOST_SAME_TYPE(ConvertBmp8bpp_to_1bpp);
HOST_SAME_TYPE(CreatePixwell);
HOST_SAME_TYPE(DestroyPixwell);
HOST_SAME_TYPE(GetBitmap);
HOST_SAME_TYPE(GetBitmapImage);
HOST_SAME_TYPE(GetBitmapInfo);
HOST_SAME_TYPE(GetBitmapInfoDpi);
HOST_SAME_TYPE(GetSharpness);
HOST_SAME_TYPE(RemoveBlackMargin);
HOST_SAME_TYPE(Resample);
HOST_SAME_TYPE(SetBitmap);
HOST_SAME_TYPE(SetBitmapImage);
HOST_SAME_TYPE(Sharpen5);
HOST_SAME_TYPE(Sharpen9);
HOST_SAME_TYPE(MeasureSkew);
HOST_SAME_TYPE(FindContentBox);
HOST_SAME_TYPE(RemoveDarkMargin);
HOST_SAME_TYPE(BinarizeBmp8bpp_to_1bpp);
HOST_SAME_TYPE(BinarizeBmp24bpp_to_1bpp);
HOST_SAME_TYPE(ResampleFill);
HOST_SAME_TYPE(MeasureBorderLevel);
HOST_SAME_TYPE(RemoveBed);
HOST_SAME_TYPE(FlattenBackground);
HOST_SAME_TYPE(CleanPage);
#undef HOST_SAME_TYPE

// Export k of this list (0-based) has ordinal kExportOrdinals[k]: k + 1 for
// the sixteen, then the extension exports' own (an ordinal once given stays).
inline constexpr const char* kExportNames[] = {
    "ConvertBmp24bpp_to_1bpp", "ConvertBmp24bpp_to_8bpp", "ConvertBmp8bpp_to_1bpp",
    "CreatePixwell",           "DestroyPixwell",          "GetBitmap",
    "GetBitmapImage",          "GetBitmapInfo",           "GetBitmapInfoDpi",
    "GetSharpness",            "RemoveBlackMargin",       "Resample",
    "SetBitmap",               "SetBitmapImage",          "Sharpen5",
    "Sharpen9",
    "MeasureSkew",             "FindContentBox",          "RemoveDarkMargin",
    "BinarizeBmp8bpp_to_1bpp", "BinarizeBmp24bpp_to_1bpp", "ResampleFill",
    "MeasureBorderLevel",      "RemoveBed",               "FlattenBackground",
    "CleanPage",
};
inline constexpr int kExportOrdinals[] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
};
inline constexpr int kExportCount = static_cast<int>(std::size(kExportNames));
static_assert(std::size(kExportOrdinals) == std::size(kExportNames));
// One past the highest ordinal: no export may have it.
inline constexpr int kFirstFreeOrdinal = 27;

struct Library {
    ConvertBmp24bpp_to_1bppFn ConvertBmp24bpp_to_1bpp;
    ConvertBmp24bpp_to_8bppFn ConvertBmp24bpp_to_8bpp;
    ConvertBmp8bpp_to_1bppFn ConvertBmp8bpp_to_1bpp;
    CreatePixwellFn CreatePixwell;
    DestroyPixwellFn DestroyPixwell;
    GetBitmapFn GetBitmap;
    GetBitmapImageFn GetBitmapImage;
    GetBitmapInfoFn GetBitmapInfo;
    GetBitmapInfoDpiFn GetBitmapInfoDpi;
    GetSharpnessFn GetSharpness;
    RemoveBlackMarginFn RemoveBlackMargin;
    ResampleFn Resample;
    SetBitmapFn SetBitmap;
    SetBitmapImageFn SetBitmapImage;
    Sharpen5Fn Sharpen5;
    Sharpen9Fn Sharpen9;
    MeasureSkewFn MeasureSkew;
    FindContentBoxFn FindContentBox;
    RemoveDarkMarginFn RemoveDarkMargin;
    BinarizeBmp8bpp_to_1bppFn BinarizeBmp8bpp_to_1bpp;
    BinarizeBmp24bpp_to_1bppFn BinarizeBmp24bpp_to_1bpp;
    ResampleFillFn ResampleFill;
    MeasureBorderLevelFn MeasureBorderLevel;
    RemoveBedFn RemoveBed;
    FlattenBackgroundFn FlattenBackground;
    CleanPageFn CleanPage;
    // Releases a block of `bytes` bytes that a conversion returned, as the
    // platform requires, and checks that it is such a block.
    void (*releaseBlock)(void* block, uint32_t bytes);
};

// Fills the table from the addresses resolved for kExportNames, in order.
void assignExports(Library& library, void* const addresses[kExportCount]);

// Set when a check outside the digest failed (a block of the wrong kind).
extern bool failed;

// The skew steps of the scenario (scenario_skew.cpp): every number they
// observe, in order.
std::vector<int64_t> skewObservations(const Library& library);
// The turns with a fill value, as their own digest (scenario_fill.cpp).
uint64_t fillScenarioDigest(const Library& library);
// The document-page exports, as their own digest (scenario_paper.cpp).
uint64_t paperScenarioDigest(const Library& library);

// Runs the fixed scenario and returns the digest of everything observed.
// With `trace`, prints the running digest after every step.
uint64_t runScenario(const Library& library, bool trace);

// The steps of the extension exports, one file each: every byte and result
// they hand back, in order, for the scenario's digest.
std::vector<uint8_t> binarizeObservations(const Library& library);

}  // namespace host

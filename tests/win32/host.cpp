// A host that loads the library at run time, as the programs that use it do:
// LoadLibrary and GetProcAddress on Windows, dlopen and dlsym elsewhere. It
// resolves the exports (the sixteen and the extensions), runs the fixed
// scenario and prints its digest.
//
//   pixwell_host [--trace] [path of the library]
//
// Built as pixwell_static_host it calls the static twin linked into it
// instead, and can hold it to a lower vector level first:
//
//   pixwell_static_host [--trace] [--level NAME]   (--list-levels names them)
//
// On Windows it also checks that each export's ordinal (1 to 16 for the
// sixteen in alphabetical order, kExportOrdinals for the extensions) names
// the same function as its name; on 32-bit Windows it runs the scenario once
// more for each stack misalignment a caller may leave (the platform promises
// only 4-byte alignment at a call), expecting the same digest every time.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "exports.h"
#if defined(PIXWELL_STATIC)
#include "levels.h"
#endif

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

bool missing(void* address, const char* name) {
    if (address == nullptr) {
        std::fprintf(stderr, "export %s is missing\n", name);
        return true;
    }
    return false;
}

#if defined(PIXWELL_STATIC)
constexpr const char* kDefaultLibrary = "";

// The twin's functions, linked in, in the order of kExportNames.
bool loadLibrary(const char* /*path*/, void* addresses[host::kExportCount]) {
    void* const linked[host::kExportCount] = {
        reinterpret_cast<void*>(&::ConvertBmp24bpp_to_1bpp),
        reinterpret_cast<void*>(&::ConvertBmp24bpp_to_8bpp),
        reinterpret_cast<void*>(&::ConvertBmp8bpp_to_1bpp),
        reinterpret_cast<void*>(&::CreatePixwell),
        reinterpret_cast<void*>(&::DestroyPixwell),
        reinterpret_cast<void*>(&::GetBitmap),
        reinterpret_cast<void*>(&::GetBitmapImage),
        reinterpret_cast<void*>(&::GetBitmapInfo),
        reinterpret_cast<void*>(&::GetBitmapInfoDpi),
        reinterpret_cast<void*>(&::GetSharpness),
        reinterpret_cast<void*>(&::RemoveBlackMargin),
        reinterpret_cast<void*>(&::Resample),
        reinterpret_cast<void*>(&::SetBitmap),
        reinterpret_cast<void*>(&::SetBitmapImage),
        reinterpret_cast<void*>(&::Sharpen5),
        reinterpret_cast<void*>(&::Sharpen9),
        reinterpret_cast<void*>(&::MeasureSkew),
        reinterpret_cast<void*>(&::FindContentBox),
        reinterpret_cast<void*>(&::RemoveDarkMargin),
        reinterpret_cast<void*>(&::BinarizeBmp8bpp_to_1bpp),
        reinterpret_cast<void*>(&::BinarizeBmp24bpp_to_1bpp),
        reinterpret_cast<void*>(&::ResampleFill),
        reinterpret_cast<void*>(&::MeasureBorderLevel),
        reinterpret_cast<void*>(&::RemoveBed),
        reinterpret_cast<void*>(&::FlattenBackground),
        reinterpret_cast<void*>(&::CleanPage),
    };
    std::memcpy(addresses, linked, sizeof linked);
    return true;
}
#endif

#ifdef _WIN32
#if !defined(PIXWELL_STATIC)
constexpr const char* kDefaultLibrary = "PixwellAPI.dll";
#endif

// A conversion's block is fixed global memory of exactly the result's size,
// its handle being its address.
void releaseBlock(void* block, uint32_t bytes) {
    const HGLOBAL handle = static_cast<HGLOBAL>(block);
    if (GlobalSize(handle) != bytes || (GlobalFlags(handle) & GMEM_DISCARDABLE) != 0 ||
        GlobalHandle(block) != handle || GlobalFree(handle) != nullptr) {
        std::fprintf(stderr, "a conversion block of %u bytes is not fixed global memory\n", bytes);
        host::failed = true;
    }
}

#if !defined(PIXWELL_STATIC)
void* resolve(HMODULE module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

bool loadLibrary(const char* path, void* addresses[host::kExportCount]) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        std::fprintf(stderr, "LoadLibrary(%s) failed: error %lu\n", path, GetLastError());
        return false;
    }
    bool complete = true;
    for (int k = 0; k < host::kExportCount; ++k) {
        addresses[k] = resolve(module, host::kExportNames[k]);
        const int ordinal = host::kExportOrdinals[k];
        void* byOrdinal =
            reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
        if (missing(addresses[k], host::kExportNames[k])) {
            complete = false;
        } else if (byOrdinal != addresses[k]) {
            std::fprintf(stderr, "ordinal %d is not %s\n", ordinal, host::kExportNames[k]);
            complete = false;
        }
    }
    if (GetProcAddress(module, MAKEINTRESOURCEA(host::kFirstFreeOrdinal)) != nullptr) {
        std::fprintf(stderr, "ordinal %d exists\n", host::kFirstFreeOrdinal);
        complete = false;
    }
    return complete;
}
#endif

#if !defined(_WIN64)
struct ScenarioRun {
    const host::Library* library;
    uint64_t digest;
};

void runFromMisalignedStack(void* context) {
    auto* run = static_cast<ScenarioRun*>(context);
    run->digest = host::runScenario(*run->library, false);
}

// Calls entry(context) with the stack pointer `offset` bytes below a 16-byte
// boundary at the call, where GCC-built code expects it on one.
void callWithStackOffset(void (*entry)(void*), void* context, uint32_t offset) {
    // The callee may change the three argument registers: they are outputs.
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl %[offset], %%esp\n\t"
        "subl $12, %%esp\n\t"
        "pushl %[context]\n\t"
        "call *%[entry]\n\t"
        "movl %%esi, %%esp\n\t"
        : [entry] "+a"(entry), [context] "+d"(context), [offset] "+c"(offset)
        :
        : "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
          "xmm7", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}
#endif

#else
void releaseBlock(void* block, uint32_t /*bytes*/) {
    std::free(block);
}

#if !defined(PIXWELL_STATIC)
constexpr const char* kDefaultLibrary = "libPixwellAPI.so";

bool loadLibrary(const char* path, void* addresses[host::kExportCount]) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "dlopen(%s) failed: %s\n", path, dlerror());
        return false;
    }
    bool complete = true;
    for (int k = 0; k < host::kExportCount; ++k) {
        addresses[k] = dlsym(module, host::kExportNames[k]);
        if (missing(addresses[k], host::kExportNames[k])) {
            complete = false;
        }
    }
    return complete;
}
#endif
#endif

}  // namespace

int main(int argc, char** argv) {
    bool trace = false;
    const char* path = kDefaultLibrary;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
#if defined(PIXWELL_STATIC)
        } else if (std::strcmp(argv[i], "--list-levels") == 0) {
            for (const char* level : host::forcibleLevels()) {
                std::printf("%s\n", level);
            }
            return 0;
        } else if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            if (!host::forceLevel(argv[++i])) {
                std::fprintf(stderr, "level %s cannot be forced\n", argv[i]);
                return 2;
            }
#endif
        } else {
            path = argv[i];
        }
    }

    void* addresses[host::kExportCount] = {};
    if (!loadLibrary(path, addresses)) {
        return 1;
    }
    host::Library library{};
    host::assignExports(library, addresses);
    library.releaseBlock = releaseBlock;

    const uint64_t digest = host::runScenario(library, trace);
#if defined(_WIN32) && !defined(_WIN64)
    for (uint32_t offset : {4u, 8u, 12u}) {
        ScenarioRun run{&library, 0};
        callWithStackOffset(runFromMisalignedStack, &run, offset);
        if (run.digest != digest) {
            std::fprintf(stderr, "digest %016" PRIx64 " with the stack %u bytes off\n",
                         run.digest, offset);
            return 1;
        }
    }
#endif
    std::printf("digest %016" PRIx64 "\n", digest);
    return host::failed ? 1 : 0;
}

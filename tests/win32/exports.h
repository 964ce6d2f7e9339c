// The library as a host that loads it at run time sees it: one function
// pointer per export, typed as the public header declares it, and the
// exports' names and ordinals, all expanded from the export list.
#pragma once

#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#include "PixwellAPI.h"
#include "pixwell_export_list.h"

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CDECL __cdecl
#else
#define HOST_CDECL
#endif

namespace host {

// The host calls every export through the header's own type, so the header
// must give each one the caller-cleans-stack convention.
template <typename Function>
struct IsCdecl : std::false_type {};
template <typename Result, typename... Arguments>
struct IsCdecl<Result(HOST_CDECL*)(Arguments...)> : std::true_type {};
#define HOST_CHECK_CONVENTION(name, ordinal) \
    static_assert(IsCdecl<decltype(&::name)>::value, #name " is not cdecl in the header");
PIXWELL_EXPORTS(HOST_CHECK_CONVENTION)
#undef HOST_CHECK_CONVENTION

// Export k of these lists (0-based) has name kExportNames[k] and ordinal
// kExportOrdinals[k], in the export list's order.
#define HOST_NAME(name, ordinal) #name,
#define HOST_ORDINAL(name, ordinal) ordinal,
inline constexpr const char* kExportNames[] = {PIXWELL_EXPORTS(HOST_NAME)};
inline constexpr int kExportOrdinals[] = {PIXWELL_EXPORTS(HOST_ORDINAL)};
#undef HOST_NAME
#undef HOST_ORDINAL
inline constexpr int kExportCount = static_cast<int>(std::size(kExportNames));
// One past the highest ordinal: no export may have it.
inline constexpr int kFirstFreeOrdinal = PIXWELL_FIRST_FREE_ORDINAL;

struct Library {
#define HOST_SLOT(name, ordinal) decltype(&::name) name;
    PIXWELL_EXPORTS(HOST_SLOT)
#undef HOST_SLOT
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
// The orientation steps (scenario_orient.cpp): every number they observe.
std::vector<int64_t> orientObservations(const Library& library);
// The photo steps (scenario_page.cpp): every number they observe.
std::vector<int64_t> pageObservations(const Library& library);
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

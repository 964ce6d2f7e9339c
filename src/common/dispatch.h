// The dispatch of the row kernels. Each module with vector variants owns a
// table of its row kernels (<module>/kernels.h): a struct of function
// pointers and nothing else, and an init function that sets every entry to
// the best variant a vector level has (the scalar one where it has none).
// This layer knows no module: each table joins the dispatch while the
// library loads, before any host call can arrive, and is then filled for
// the processor's level; the test hook (common/dispatch_testing.h) fills
// every joined table again for a lower level.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "common/cpu.h"

namespace pixwell {

// True when no entry of `table` is empty. Every function pointer type has
// the same size and the same null value on the targets the library builds
// for, so the table is read as a row of pointers.
template <typename Table>
bool everyEntrySet(const Table& table) {
    using AnyKernel = void (*)();
    static_assert(std::is_trivially_copyable_v<Table> && std::is_standard_layout_v<Table> &&
                      sizeof(Table) % sizeof(AnyKernel) == 0,
                  "a kernel table holds function pointers only");
    constexpr AnyKernel kEmpty = nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&table);
    for (size_t offset = 0; offset < sizeof(Table); offset += sizeof(AnyKernel)) {
        if (std::memcmp(bytes + offset, &kEmpty, sizeof(AnyKernel)) == 0) {
            return false;
        }
    }
    return true;
}

// One module's table as the dispatch keeps it, and the module's init
// function behind `fill`. Each module has one of these, constant-initialised
// (joinedKernels), beside its table.
struct JoinedKernels {
    void* table;
    // Fills the table for a level; false, and the table untouched, when the
    // init function left an entry empty.
    bool (*fill)(void* table, VectorLevel level);
    // Whether the last fill found every entry set.
    bool complete;
    JoinedKernels* next;
};

namespace dispatch_detail {

template <typename Table, Table (*kInit)(VectorLevel)>
bool fillTable(void* table, VectorLevel level) {
    const Table kernels = kInit(level);
    if (!everyEntrySet(kernels)) {
        return false;
    }
    *static_cast<Table*>(table) = kernels;
    return true;
}

// Every table joined so far, the last first.
JoinedKernels* joinedTables();
// Fills every joined table for `level` (at most the processor's).
void fillJoinedTables(VectorLevel level);
// The level the test hook installed.
void setInstalledVectorLevel(VectorLevel level);

}  // namespace dispatch_detail

// A module's table holds its init function's scalar kernels from the start,
// as a constant (a call from another object's initialiser finds them, and
// they give the same bits); this links it to the init function:
//   constinit ModuleKernels installed = kernelsFor(VectorLevel::scalar);
//   constinit JoinedKernels joined = joinedKernels<kernelsFor>(installed);
//   const bool joinedAtLoad = joinDispatch(joined);
// Namespace-scope objects, not function-local statics: a static's guard
// drags the runtime's formatted output, with x87 code, into the Windows DLL.
template <auto kInit, typename Table>
constexpr JoinedKernels joinedKernels(Table& table) {
    return {&table, dispatch_detail::fillTable<Table, kInit>, true, nullptr};
}

// Joins a table and fills it for the processor's level. Called once per
// table while the library loads.
bool joinDispatch(JoinedKernels& joined);

// The level every joined table is filled for: the processor's, or the one
// the test hook installed.
VectorLevel installedVectorLevel();

}  // namespace pixwell

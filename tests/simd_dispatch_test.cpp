// The kernel tables: the test hook installs any level up to the processor's
// and refuses the ones above it; every module's table joins the dispatch
// and its init function sets every entry at every level.
#include <gtest/gtest.h>

#include "binarize/kernels.h"
#include "border/kernels.h"
#include "common/cpu.h"
#include "common/dispatch.h"
#include "common/dispatch_testing.h"
#include "convert/kernels.h"
#include "filters/kernels.h"
#include "geometry/kernels.h"
#include "image/kernels.h"
#include "skew/kernels.h"

namespace {

using pixwell::VectorLevel;

// The loops below count levels as integers, so this cast relies on the levels being numbered
// without gaps from 0; callers keep k below kVectorLevelCount.
VectorLevel levelAt(int32_t k) { return static_cast<VectorLevel>(k); }

TEST(SimdDispatch, ForcingInstallsLevelsUpToTheProcessorsOnly) {
    const VectorLevel processor = pixwell::processorVectorLevel();
    const VectorLevel before = pixwell::installedVectorLevel();
    for (int32_t k = 0; k < pixwell::kVectorLevelCount; ++k) {
        const VectorLevel level = levelAt(k);
        SCOPED_TRACE(pixwell::vectorLevelName(level));
        // Read anew in each round, because a refused request must leave the last accepted level in
        // place, not the one the test started with. If the processor's top level is number 1, k =
        // 2 returns false and level 1, installed the round before, must remain.
        const VectorLevel installed = pixwell::installedVectorLevel();
        const bool forced = pixwell::forceVectorLevel(level);
        EXPECT_EQ(forced, level <= processor);
        EXPECT_EQ(pixwell::installedVectorLevel(), forced ? level : installed);
    }
    // The installed level is shared by the whole process, so it is put back for the tests that run
    // after this one.
    ASSERT_TRUE(pixwell::forceVectorLevel(before));
}

// Every module's table, by name for the messages.
struct ModuleTable {
    const char* module;
    // Untyped because each module has its own table struct; the dispatch checks below get nothing
    // but this address.
    const void* table;
};

TEST(SimdDispatch, EveryModuleTableIsJoinedAndFullAtEveryLevel) {
    const ModuleTable tables[] = {
        {"binarize", &pixwell::binarizeKernels()}, {"border", &pixwell::borderKernels()},
        {"convert", &pixwell::convertKernels()},   {"filters", &pixwell::filterKernels()},
        {"geometry", &pixwell::geometryKernels()}, {"image", &pixwell::imageKernels()},
        {"skew", &pixwell::skewKernels()},
    };
    const VectorLevel before = pixwell::installedVectorLevel();
    // Stops at the processor's level, since forcing a higher one is refused and would fail the
    // assertion below.
    for (int32_t k = 0; k <= static_cast<int32_t>(pixwell::processorVectorLevel()); ++k) {
        ASSERT_TRUE(pixwell::forceVectorLevel(levelAt(k)));
        for (const ModuleTable& module : tables) {
            EXPECT_TRUE(pixwell::joinedDispatch(module.table)) << module.module;
            EXPECT_TRUE(pixwell::everyEntrySetWhenFilled(module.table))
                << module.module << " at " << pixwell::vectorLevelName(levelAt(k));
        }
    }
    ASSERT_TRUE(pixwell::forceVectorLevel(before));
}

// The hook fills the joined tables again: the scalar level hands out the
// scalar kernels, whatever the processor's level filled in at load.
TEST(SimdDispatch, ForcingTheScalarLevelInstallsTheScalarKernels) {
    const VectorLevel before = pixwell::installedVectorLevel();
    ASSERT_TRUE(pixwell::forceVectorLevel(VectorLevel::scalar));
    // These compare function addresses, not results, so a vector kernel with identical output
    // would still fail here.
    EXPECT_EQ(pixwell::binarizeKernels().thresholdRow, &pixwell::thresholdRow);
    EXPECT_EQ(pixwell::borderKernels().countDarkBytes, &pixwell::countDarkBytes);
    EXPECT_EQ(pixwell::filterKernels().sharpen5RowStreaming, &pixwell::sharpen5Row);
    EXPECT_EQ(pixwell::geometryKernels().resampleRow, &pixwell::resampleRowScalarWhole);
    EXPECT_EQ(pixwell::imageKernels().loadPackedRow3, &pixwell::loadPackedRow3);
    ASSERT_TRUE(pixwell::forceVectorLevel(before));
}

// The check itself: an empty entry anywhere in a table is found.
TEST(SimdDispatch, AnEmptyEntryIsFound) {
    // A copy, so clearing its entries leaves the installed table intact.
    pixwell::SkewKernels table = pixwell::skewKernels();
    ASSERT_TRUE(pixwell::everyEntrySet(table));
    table.smoothedContrast = nullptr;
    EXPECT_FALSE(pixwell::everyEntrySet(table));
    // A fresh copy brings smoothedContrast back, so the second failure can come from addClampedRow
    // alone.
    table = pixwell::skewKernels();
    table.addClampedRow = nullptr;
    EXPECT_FALSE(pixwell::everyEntrySet(table));
}

TEST(SimdDispatch, VectorLevelsNeedTheX86Variants) {
    // An ordinary if rather than a preprocessor one, so both branches must compile in every build.
    if (PIXWELL_HAVE_X86_VARIANTS) {
        EXPECT_GE(pixwell::processorVectorLevel(), VectorLevel::sse2);
    } else {
        EXPECT_EQ(pixwell::processorVectorLevel(), VectorLevel::scalar);
    }
}

TEST(SimdDispatch, LevelNamesReadBack) {
    for (int32_t k = 0; k < pixwell::kVectorLevelCount; ++k) {
        VectorLevel named = VectorLevel::scalar;
        ASSERT_TRUE(pixwell::vectorLevelNamed(pixwell::vectorLevelName(levelAt(k)), &named));
        EXPECT_EQ(named, levelAt(k));
    }
    // Wrong case, a missing digit, an extra digit and a trailing space: a name must match exactly
    // and in full.
    for (const char* name : {"", "AVX2", "avx", "avx5120", "sse2 "}) {
        // Starts from a level other than scalar, so a failed lookup that reset the output to
        // scalar would show.
        VectorLevel untouched = VectorLevel::avx2;
        EXPECT_FALSE(pixwell::vectorLevelNamed(name, &untouched)) << '"' << name << '"';
        EXPECT_EQ(untouched, VectorLevel::avx2);
    }
}

}  // namespace

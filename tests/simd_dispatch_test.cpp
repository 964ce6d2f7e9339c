// The kernel table: the test hook installs any level up to the processor's
// and refuses the ones above it; a table asked for a higher level than the
// processor has gets the processor's.
#include <gtest/gtest.h>

#include "common/cpu.h"
#include "common/dispatch.h"
#include "common/dispatch_testing.h"

namespace {

using pixwell::VectorLevel;

// The loops count from 0 to kVectorLevelCount - 1, so the levels must be numbered without gaps and
// in rising order for the comparisons below to hold.
VectorLevel levelAt(int32_t k) { return static_cast<VectorLevel>(k); }

TEST(SimdDispatch, ForcingInstallsLevelsUpToTheProcessorsOnly) {
    const VectorLevel processor = pixwell::processorVectorLevel();
    // The installed table is shared by the whole process, so the level found here is put back at
    // the end; otherwise later tests would run at the last level forced.
    const VectorLevel before = pixwell::rowKernels().level;
    for (int32_t k = 0; k < pixwell::kVectorLevelCount; ++k) {
        const VectorLevel level = levelAt(k);
        SCOPED_TRACE(pixwell::vectorLevelName(level));
        // Read before forcing, because a refused level must leave the table as it was.
        const VectorLevel installed = pixwell::rowKernels().level;
        const bool forced = pixwell::forceVectorLevel(level);
        EXPECT_EQ(forced, level <= processor);
        EXPECT_EQ(pixwell::rowKernels().level, forced ? level : installed);
    }
    ASSERT_TRUE(pixwell::forceVectorLevel(before));
}

TEST(SimdDispatch, TablesNeverExceedTheProcessorsLevel) {
    const VectorLevel processor = pixwell::processorVectorLevel();
    for (int32_t k = 0; k < pixwell::kVectorLevelCount; ++k) {
        const VectorLevel level = levelAt(k);
        // The expected level is the lower of the two: a request below the processor's level is met
        // exactly, not raised.
        EXPECT_EQ(pixwell::rowKernelsFor(level).level, level < processor ? level : processor)
            << pixwell::vectorLevelName(level);
    }
}

TEST(SimdDispatch, VectorLevelsNeedTheX86Variants) {
    if (PIXWELL_HAVE_X86_VARIANTS) {
        // SSE2 belongs to every x86-64 processor, so scalar is never the answer there.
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
    // Names must match whole and in case: an empty name, capitals, a cut name, an extra digit and
    // a trailing space are all refused.
    for (const char* name : {"", "AVX2", "avx", "avx5120", "sse2 "}) {
        // Starting from a level other than scalar shows a refused name that resets the output.
        VectorLevel untouched = VectorLevel::avx2;
        EXPECT_FALSE(pixwell::vectorLevelNamed(name, &untouched)) << '"' << name << '"';
        EXPECT_EQ(untouched, VectorLevel::avx2);
    }
}

}  // namespace

// The main of every suite. --pixwell-level=scalar|sse2|avx2|avx512 runs
// the suite with the row kernels of that vector level (without it, the
// processor's own level); on a processor without the level every test
// skips itself, so each suite can be registered once per level everywhere.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "common/cpu.h"
#include "common/dispatch_testing.h"

namespace {

constexpr char kLevelFlag[] = "--pixwell-level=";

class LevelMissing : public testing::Environment {
public:
    explicit LevelMissing(std::string level) : level_(std::move(level)) {}
    void SetUp() override { GTEST_SKIP() << "this processor has no " << level_ << " level"; }

private:
    std::string level_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kLevelFlag, sizeof(kLevelFlag) - 1) != 0) {
            continue;
        }
        const char* name = argv[i] + sizeof(kLevelFlag) - 1;
        pixwell::VectorLevel level;
        if (!pixwell::vectorLevelNamed(name, &level)) {
            std::fprintf(stderr, "unknown vector level '%s'\n", name);
            return 2;
        }
        if (!pixwell::forceVectorLevel(level)) {
            testing::AddGlobalTestEnvironment(new LevelMissing(name));
        }
    }
    return RUN_ALL_TESTS();
}

// The resampler's row fill of the vector level in use (the suite runs at
// every level) gives the scalar row fill's values to the last bit: all four
// kernels, one to three channels, positions inside, across every border and
// far outside, and any outside value; from sources and into targets of
// either storage form (bytes or 32-bit values).
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/kernels.h"
#include "geometry/resample.h"
#include "geometry/resample_unturned.h"
#include "support/level_kernel.h"

namespace {

using pixwell::ResamplePlan;
using pixwell::SourceView;
using pixwell::TargetPlanes;

using RowFill = support::LevelKernel<decltype(pixwell::geometryKernels().resampleRow)>;

struct Source {
    int32_t width;
    int32_t height;
    std::vector<int32_t> planes[3];
    // The same values as bytes when they all fit, with the planes' slack.
    std::vector<uint8_t> bytes[3];

    bool narrows() const { return !bytes[0].empty(); }
    SourceView view(bool narrow = false) const {
        if (narrow) {
            return {{bytes[0].data(), bytes[1].data(), bytes[2].data()}, width, height,
                    pixwell::kNarrowSample};
        }
        return {{planes[0].data(), planes[1].data(), planes[2].data()}, width, height};
    }
};

void addBytes(Source& source) {
    for (int k = 0; k < 3; ++k) {
        source.bytes[k].assign(source.planes[k].size() + pixwell::kPlaneSlack, 0);
        for (size_t n = 0; n < source.planes[k].size(); ++n) {
            source.bytes[k][n] = static_cast<uint8_t>(source.planes[k][n]);
        }
    }
}

// The storage forms a row fill is checked in: the source's (bytes only
// when its values fit) and the target's (16-bit ones from bytes, whose
// results always fit them).
struct Forms {
    bool narrowSource;
    int32_t targetSize;
};

std::vector<Forms> formsFor(const Source& source) {
    std::vector<Forms> forms = {{false, pixwell::kWideSample}, {false, pixwell::kNarrowSample}};
    if (source.narrows()) {
        forms.push_back({true, pixwell::kWideSample});
        forms.push_back({true, pixwell::kNarrowSample});
        forms.push_back({true, pixwell::kMidSample});
    }
    return forms;
}

const char* formName(int32_t sampleSize) {
    return sampleSize == pixwell::kNarrowSample ? "bytes"
           : sampleSize == pixwell::kMidSample  ? "16-bit"
                                                : "wide";
}

// Output planes of any form, starting with a marker that shows writes
// into planes beyond the channel count.
struct Target {
    std::vector<int32_t> wide[3];
    std::vector<uint8_t> narrow[3];
    std::vector<int16_t> mid[3];
    TargetPlanes planes{};

    Target(size_t count, int32_t sampleSize) {
        for (int k = 0; k < 3; ++k) {
            if (sampleSize == pixwell::kNarrowSample) {
                narrow[k].assign(count, 0xA5);
                planes.planes[k] = narrow[k].data();
            } else if (sampleSize == pixwell::kMidSample) {
                mid[k].assign(count, -5);
                planes.planes[k] = mid[k].data();
            } else {
                wide[k].assign(count, -5);
                planes.planes[k] = wide[k].data();
            }
        }
        planes.sampleSize = sampleSize;
    }
    int32_t value(int k, size_t n) const {
        return !narrow[k].empty() ? narrow[k][n] : !mid[k].empty() ? mid[k][n] : wide[k][n];
    }
};

bool rowFits(const Target& target, int32_t channels, size_t rowStart, size_t columns) {
    for (int k = 0; k < channels; ++k) {
        for (size_t n = rowStart; n < rowStart + columns; ++n) {
            if (target.value(k, n) < 0 || target.value(k, n) > 255) {
                return false;
            }
        }
    }
    return true;
}

// The expected target (wide, from the wide source) against the actual one:
// a row into bytes must report whether its values fit, and hold them when
// they do; the planes past the channel count keep their marker.
void expectSameTarget(const Target& expected, const Target& actual, int32_t channels,
                      const ResamplePlan& plan, const std::vector<bool>& rowsFitted,
                      const std::string& what) {
    const size_t columns = static_cast<size_t>(plan.newWidth);
    for (int32_t row = 0; row < plan.newHeight; ++row) {
        const size_t rowStart = static_cast<size_t>(row) * columns;
        const bool fits = rowFits(expected, channels, rowStart, columns);
        if (actual.planes.narrow()) {
            ASSERT_EQ(rowsFitted[row], fits) << what << " row " << row;
            if (!fits) {
                continue;
            }
        } else {
            ASSERT_TRUE(rowsFitted[row]) << what << " row " << row;
        }
        for (int k = 0; k < 3; ++k) {
            for (size_t n = rowStart; n < rowStart + columns; ++n) {
                const int32_t want = k < channels ? expected.value(k, n)
                                                  : (actual.planes.narrow() ? 0xA5 : -5);
                ASSERT_EQ(actual.value(k, n), want) << what << " plane " << k << " at " << n;
            }
        }
    }
}

Source randomSource(std::mt19937& random, int32_t width, int32_t height, bool fullRange) {
    std::uniform_int_distribution<int32_t> byte(0, 255);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    Source source{width, height, {}, {}};
    for (auto& plane : source.planes) {
        plane.resize(static_cast<size_t>(width) * height);
        for (int32_t& value : plane) {
            value = fullRange ? any(random) : byte(random);
        }
    }
    if (!fullRange) {
        addBytes(source);
    }
    return source;
}

// Steps of turns and zooms in both directions, and an origin that puts the
// row's positions across the borders of the source. Steps on a binary grid
// put positions on exact quarters, where a kernel's result lands exactly on
// a rounding boundary and any deviation in the order of its steps shows.
ResamplePlan randomPlan(std::mt19937& random, const Source& source, bool gridSteps) {
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    std::uniform_real_distribution<double> zoom(0.3, 3.0);
    std::uniform_int_distribution<int32_t> columns(1, 27);
    std::uniform_int_distribution<int32_t> originX(-source.width, 2 * source.width);
    std::uniform_int_distribution<int32_t> originY(-source.height, 2 * source.height);
    const double grid[] = {0.0, 0.25, -0.25, 0.5, -0.5, 0.75, 1.0, -1.0, 1.5, 2.0};
    std::uniform_int_distribution<size_t> gridStep(0, std::size(grid) - 1);
    const double turn = angle(random);
    const double scale = zoom(random);
    ResamplePlan plan{};
    plan.newWidth = columns(random);
    plan.newHeight = 4;
    plan.pixelCount = static_cast<int64_t>(plan.newWidth) * plan.newHeight;
    plan.cosStep = gridSteps ? grid[gridStep(random)] : std::cos(turn) / scale;
    plan.sinStep = gridSteps ? grid[gridStep(random)] : std::sin(turn) / scale;
    plan.originX = originX(random);
    plan.originY = originY(random);
    // Resample's 0, a document's white and anything between.
    const int32_t outsideValues[] = {0, 255, static_cast<int32_t>(random() % 256)};
    plan.outsideValue = outsideValues[random() % 3];
    return plan;
}

void expectSameRows(const RowFill& variant, int32_t method, int32_t channels,
                    const Source& source, const ResamplePlan& plan) {
    const size_t count = static_cast<size_t>(plan.pixelCount);
    Target expected(count, pixwell::kWideSample);
    for (int32_t row = 0; row < plan.newHeight; ++row) {
        pixwell::resampleRowScalar(method, channels, source.view(), plan, row, 0, expected.planes);
    }
    for (const Forms forms : formsFor(source)) {
        Target actual(count, forms.targetSize);
        std::vector<bool> rowsFitted;
        for (int32_t row = 0; row < plan.newHeight; ++row) {
            rowsFitted.push_back(variant.kernel(method, channels, source.view(forms.narrowSource),
                                                plan, row, actual.planes));
        }
        std::ostringstream what;
        what << variant.name << " method " << method << " channels " << channels << " source "
             << source.width << "x" << source.height << (forms.narrowSource ? " bytes" : " wide")
             << " into " << formName(forms.targetSize);
        expectSameTarget(expected, actual, channels, plan, rowsFitted, what.str());
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

TEST(SimdResample, RowFillVariantsMatchScalarAcrossBorders) {
    std::mt19937 random(2026);
    std::uniform_int_distribution<int32_t> side(1, 12);
    const RowFill variant = support::levelKernel(pixwell::geometryKernels().resampleRow);
    for (int trial = 0; trial < 300; ++trial) {
        // Sources from 1 x 1 up, so every kernel's inside test meets
        // pictures too small for it.
        const Source source = randomSource(random, side(random), side(random), trial % 3 == 0);
        const ResamplePlan plan = randomPlan(random, source, trial % 2 == 1);
        for (int32_t method = PIXWELL_NEAREST; method <= PIXWELL_CUBIC; ++method) {
            for (int32_t channels = 1; channels <= 3; ++channels) {
                expectSameRows(variant, method, channels, source, plan);
            }
        }
    }
}

// A page turned a little, as a scan is straightened: whole rows of the
// output sweep the source from border to border, so the blocks whose
// samples share a few source rows (which the vector fills may read as spans
// of neighboring samples) meet the last rows and columns of the source too.
TEST(SimdResample, SmallTurnsOverWholeSourcesMatchScalar) {
    std::mt19937 random(808);
    std::uniform_int_distribution<int32_t> side(17, 70);
    std::uniform_real_distribution<double> angle(-0.35, 0.35);
    std::uniform_real_distribution<double> zoom(0.45, 2.2);
    std::uniform_int_distribution<int32_t> shift(-4, 4);
    const RowFill variant = support::levelKernel(pixwell::geometryKernels().resampleRow);
    for (int trial = 0; trial < 150; ++trial) {
        const Source source = randomSource(random, side(random), side(random), trial % 4 == 0);
        const double turn = angle(random);
        const double scale = trial % 3 == 0 ? 1.0 : zoom(random);
        ResamplePlan plan{};
        plan.newWidth = static_cast<int32_t>(source.width * scale) + 6;
        plan.newHeight = static_cast<int32_t>(source.height * scale) + 6;
        plan.pixelCount = static_cast<int64_t>(plan.newWidth) * plan.newHeight;
        plan.cosStep = std::cos(turn) / scale;
        plan.sinStep = std::sin(turn) / scale;
        plan.originX = shift(random) + (turn < 0 ? 0 : -static_cast<int32_t>(source.height * turn));
        plan.originY = shift(random) + (turn < 0 ? static_cast<int32_t>(source.width * -turn) : 0);
        plan.outsideValue = trial % 2 == 0 ? 0 : 255;
        for (int32_t method = PIXWELL_NEAREST; method <= PIXWELL_CUBIC; ++method) {
            for (int32_t channels = 1; channels <= 3; ++channels) {
                expectSameRows(variant, method, channels, source, plan);
            }
        }
    }
}

TEST(SimdResample, PositionsBeyondTheIntegerRangeAreOutsideInEveryVariant) {
    // Steps so large that positions leave the 32-bit range, and an infinite
    // one whose products give NaN at column 0: all such positions are outside.
    std::mt19937 random(99);
    const Source source = randomSource(random, 9, 7, false);
    const double steps[] = {3.0e9, -7.5e8, std::numeric_limits<double>::infinity()};
    const RowFill variant = support::levelKernel(pixwell::geometryKernels().resampleRow);
    for (const double step : steps) {
        ResamplePlan plan{};
        plan.newWidth = 13;
        plan.newHeight = 3;
        plan.pixelCount = 39;
        plan.cosStep = step;
        plan.sinStep = 0.25;
        plan.originX = 2;
        plan.originY = 2;
        plan.outsideValue = 255;
        for (int32_t method = PIXWELL_NEAREST; method <= PIXWELL_CUBIC; ++method) {
            expectSameRows(variant, method, 3, source, plan);
        }
    }
}

// Without a turn the cubic rows are filled from passes shared between
// output rows; every value is still the per-pixel fill's. Both signed zeros
// of sinStep, steps of either sign (and 0), origins across every border,
// sources too small for the kernel, and full-range samples whose
// differences wrap.
TEST(SimdResample, UnturnedCubicMatchesThePerPixelFill) {
    std::mt19937 random(404);
    std::uniform_int_distribution<int32_t> side(1, 12);
    for (int trial = 0; trial < 200; ++trial) {
        const Source source = randomSource(random, side(random), side(random), trial % 3 == 0);
        ResamplePlan plan = randomPlan(random, source, trial % 2 == 1);
        plan.sinStep = trial % 4 < 2 ? 0.0 : -0.0;
        plan.newHeight = 16 + trial % 9;
        plan.pixelCount = static_cast<int64_t>(plan.newWidth) * plan.newHeight;
        plan.method = PIXWELL_CUBIC;
        ASSERT_TRUE(pixwell::unturnedCubicApplies(plan));
        const size_t count = static_cast<size_t>(plan.pixelCount);
        for (int32_t channels = 1; channels <= 3; ++channels) {
            Target expected(count, pixwell::kWideSample);
            for (int32_t row = 0; row < plan.newHeight; ++row) {
                pixwell::resampleRowScalar(PIXWELL_CUBIC, channels, source.view(), plan, row, 0,
                                           expected.planes);
            }
            // Cubic clamps: every row fits bytes.
            const std::vector<bool> rowsFitted(plan.newHeight, true);
            for (const Forms forms : formsFor(source)) {
                if (forms.targetSize == pixwell::kMidSample) {
                    continue;  // the separated passes write bytes or wide values only
                }
                Target actual(count, forms.targetSize);
                const SourceView view = source.view(forms.narrowSource);
                pixwell::UnturnedCubic work;
                ASSERT_TRUE(pixwell::prepareUnturnedCubic(view, channels, plan, work));
                pixwell::fillUnturnedCubic(work, view, channels, plan, actual.planes);
                pixwell::releaseUnturnedCubic(work);
                std::ostringstream what;
                what << "trial " << trial << " channels " << channels << " source "
                     << source.width << "x" << source.height
                     << (forms.narrowSource ? " bytes" : " wide") << " into "
                     << formName(forms.targetSize);
                expectSameTarget(expected, actual, channels, plan, rowsFitted, what.str());
                ASSERT_FALSE(testing::Test::HasFatalFailure());
            }
        }
    }
}

}  // namespace

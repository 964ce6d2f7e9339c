// The page pipeline of a scanning host: load a page, turn it a little,
// trim the black margin, sharpen, read it back and make it 1-bit. Shared by
// the native pipeline benchmark, its Windows twin (which links only the
// library) and the page-after-page memory benchmark; the OpenCV version of
// the same pipeline is pipeline_cv.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "PixwellAPI.h"
#include "pictures.h"

namespace bench::pipeline {

// One degree: a typical deskew, applied to the whole page.
constexpr float kTurnAngle = 0.0174533f;
constexpr float kAmount = 0.5f;

// A pipeline: the turn's kernel and the sharpening filter, and the settings
// of the steps (the two variants, which the OpenCV pipeline also runs, keep
// the defaults).
struct Variant {
    const char* name;
    int32_t method;  // PIXWELL_CUBIC or PIXWELL_BILINEAR
    int sharpen;     // 5 or 9
    float angle = kTurnAngle;
    float window = 1.0f;  // the turn's window, in page sizes
    float amount = kAmount;
};
const std::vector<Variant>& variants();
const Variant* findVariant(const std::string& name);

// The steps in pipeline order; each one's time is reported on its own.
enum Step { kLoad, kTurn, kTrim, kSharpen, kStore, kOneBit, kStepCount };

// Our steps' names, as the per-operation table names the exports.
std::string stepName(Step step, const Variant& variant, int32_t channels);

// A scanned page of packed rows (blue-green-red for 3 channels): paper with
// grain and shading, lines of text, a photograph, and the scanner's black
// background around the sheet, wider on some sides than others.
Picture scannedPage(int32_t width, int32_t height, int32_t channels, int32_t dpi);

// The same sheet as real scans show it. clean: the page above, its bed
// black. noisyEdge: no bed, the paper running to the edges at 246..255
// with noise, so a bilinear turn extrapolates past 255 there. darkBed: the
// bed dark gray with noise (8..39), so the turn extrapolates below 0.
enum class ScanKind { clean, noisyEdge, darkBed };
Picture scannedPage(int32_t width, int32_t height, int32_t channels, int32_t dpi, ScanKind kind);
const char* scanKindName(ScanKind kind);
bool scanKindNamed(const std::string& name, ScanKind& kind);

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Mean milliseconds of `calls` timed calls of `run`, each after `prepare`,
// following one untimed pair.
template <class Prepare, class Run>
double timeCalls(int calls, Prepare prepare, Run run) {
    prepare();
    run();
    double total = 0.0;
    for (int call = 0; call < calls; ++call) {
        prepare();
        const auto start = Clock::now();
        run();
        total += millisecondsSince(start);
    }
    return total / calls;
}

// One page's step times in milliseconds and the whole page's time; a step
// that fails (memory ran out) ends the page and is named.
struct PageTimes {
    double step[kStepCount] = {};
    double page = 0.0;
    int32_t width = 0, height = 0;  // of the sharpened page
    std::string failed;
};

// One page through the library as a host writes it: `image` is the host's
// one object, kept from page to page; the rows read back are a new block
// per page, as the 1-bit result is, or go into `keptRows` when given (a
// host's buffer kept from page to page).
PageTimes runOurs(Pixwell* image, const Picture& page, const Variant& variant,
                  std::vector<uint8_t>* keptRows = nullptr);

// Each operation alone, warm: every timed call starts from its step's input
// (loaded untimed, as the per-operation benchmark does) after one untimed
// call of the same operation. Both variants' kernels and filters are timed,
// on the inputs of the cubic pipeline. Names and mean milliseconds per call.
struct WarmTime {
    std::string name;
    double milliseconds;
};
std::vector<WarmTime> warmOurs(const Picture& page, int calls);

}  // namespace bench::pipeline

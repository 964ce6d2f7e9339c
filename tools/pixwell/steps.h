// The operations a subcommand or a `run` chain applies to a picture, with
// their settings as the user gave them and the defaults filled in from the
// picture at the moment the step runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel.h"
#include "options.h"
#include "picture.h"
#include "skew_step.h"

namespace pixwell_cli {

struct WindowSettings {
    std::optional<NumberPair> center;  // default: the middle of the picture
    std::optional<NumberPair> window;  // default: the whole picture
    double angle = 0.0;                // radians
};

struct ResampleSettings {
    WindowSettings frame;
    double scale = 1.0;
    // The library clamps cubic values to 0..255 but not bilinear ones, whose
    // overshoots would wrap when the picture is written out.
    int32_t method = PIXWELL_CUBIC;
    // --fill: what the uncovered area takes (0..255); unset, black, or white
    // in a chain that ends in a 1-bit step (readStepSettings decides).
    std::optional<int32_t> fill;
    // --deskew: the angle is measured (and the window defaults to the
    // picture's size) instead of given.
    bool deskew = false;
    SkewSettings skew;
};

struct SharpenSettings {
    double amount = 0.5;
    int stencil = 9;
};

// Without a threshold, trim removes the black margin (RemoveBlackMargin);
// with one (--threshold, or --fuzz in percent of 255) the dark border.
struct TrimSettings {
    std::optional<int32_t> threshold;
};

// Options of each step, for the option scanner.
extern const std::vector<OptionSpec> kResampleOptions;
extern const std::vector<OptionSpec> kSharpenOptions;
extern const std::vector<OptionSpec> kWindowOptions;
extern const std::vector<OptionSpec> kTrimOptions;

// Each reads the options that belong to its step and refuses a value out
// of range. Options of other steps are the caller's business.
ResampleSettings readResampleSettings(const std::string& command,
                                      const std::vector<ParsedOption>& options);
SharpenSettings readSharpenSettings(const std::string& command,
                                    const std::vector<ParsedOption>& options);
WindowSettings readWindowSettings(const std::string& command,
                                  const std::vector<ParsedOption>& options);
TrimSettings readTrimSettings(const std::string& command,
                              const std::vector<ParsedOption>& options);

// One step of a chain (`run`), or the only step of a single command, with
// its options as given and its settings read from them.
enum class StepKind { Resample, Sharpen, Trim, Sharpness, Gray, Bilevel, Skew, Deskew };

struct Step {
    StepKind kind;
    std::string flag;
    std::vector<ParsedOption> options;
    ResampleSettings resample;
    SharpenSettings sharpen;
    WindowSettings window;
    TrimSettings trim;
    SkewSettings skew;
    BilevelSettings bilevel;
};

struct StepFlag {
    const char* flag;
    StepKind kind;
    const std::vector<OptionSpec>* options;
};

extern const std::vector<OptionSpec> kNoOptions;

// Reads every step's settings, refusing a bad or repeated value, before
// any file is touched.
void readStepSettings(const std::string& command, std::vector<Step>& steps);

// Gives every turn without --fill a white fill when the chain ends in
// --bilevel.
void defaultFillBeforeBilevel(std::vector<Step>& steps);

// --fill: white (255), black (0) or a whole number 0 to 255.
int32_t parseFill(const std::string& command, const std::string& text);

// Each runs its operation on the picture and returns a one-line summary;
// a failure, or a step that leaves no picture, is thrown naming the file.
std::string applyResample(Picture& picture, const ResampleSettings& settings);
std::string applySharpen(Picture& picture, const SharpenSettings& settings);
std::string applyTrim(Picture& picture, const TrimSettings& settings);
int32_t measureSharpness(const Picture& picture, const WindowSettings& settings);

}  // namespace pixwell_cli

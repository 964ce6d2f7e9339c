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
#include "orient_step.h"
#include "page_step.h"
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

// Without options trim removes the black margin (RemoveBlackMargin). The
// other modes remove a dark border with RemoveDarkMargin: --threshold T
// below T; --fuzz N% within N% of 255 above the border's own level; --fuzz
// alone at a level between border and paper; each level taken from the
// page's edges (see BorderLevels).
enum class TrimMode { BlackMargin, Threshold, Fuzz, Automatic };

struct TrimSettings {
    TrimMode mode = TrimMode::BlackMargin;
    int32_t value = 0;  // Threshold: the level T; Fuzz: N% of 255, rounded
    // A trim that follows a turn in a run chain (see trimAfterTurns): it
    // takes the level measured on the page before the turn.
    bool levelFromTurn = false;
};

// What a tolerant trim found, or was given: its level (unset when the page
// has no dark edge), the level of slivers (T itself with --threshold), and
// the levels it measured, for its line.
struct TrimLevel {
    std::optional<int32_t> level;
    int32_t sliver = 0;  // around a turn: below it a pixel counts toward a sliver
    std::string measured;
};

// A page's levels, a pixel's level being the mean of its channel values
// (rounded down): the lower median of each edge line (top, bottom, left,
// right), and of the middle half of the picture each way, taken for the
// paper. An edge is dark when it is at most 40% as light as the paper and
// at least 48 levels below it; `border` is the lightest dark edge, unset
// when no edge is dark (then a tolerant trim keeps the page whole).
struct BorderLevels {
    int32_t edges[4];
    int32_t paper;
    std::optional<int32_t> border;
};

BorderLevels measureBorderLevels(const Picture& picture);

// The level below which a pixel is border for a --fuzz or automatic trim,
// or unset when the page has no dark edge: the border's level plus the
// fuzz, or a third of the way to the paper; halfway for a trim after a
// turn. Never more than halfway, so the paper itself is never border.
std::optional<int32_t> trimLevel(const BorderLevels& levels, const TrimSettings& settings);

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
enum class StepKind {
    Resample, Sharpen, Trim, Sharpness, Gray, Bilevel, Skew, Deskew, Orient, Page, Warp
};

struct Step {
    StepKind kind;
    std::string flag;
    std::vector<ParsedOption> options;
    ResampleSettings resample;
    SharpenSettings sharpen;
    WindowSettings window;
    TrimSettings trim;
    SkewSettings skew;
    OrientSettings orient;
    WarpSettings warp;
    BilevelSettings bilevel;
    // A deskew that a tolerant trim follows (trimAfterTurns): the trim's
    // settings, whose level is measured before the turn, and whether the
    // fill is the turn's to choose (no --fill given).
    std::optional<TrimSettings> trimAfterTurn;
    bool fillFromTrim = false;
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

// A tolerant trim next to a deskew, in either order, runs after the turn,
// at the level measured on the page before it; when that page has a dark
// edge and the turn no --fill, the turn fills black, so the corners it
// uncovers join the border instead of cutting its lines (see turnFill).
void trimAfterTurns(std::vector<Step>& steps);

// --fill: white (255), black (0) or a whole number 0 to 255.
int32_t parseFill(const std::string& command, const std::string& text);

// Each runs its operation on the picture and returns a one-line summary;
// a failure, or a step that leaves no picture, is thrown naming the file.
std::string applyResample(Picture& picture, const ResampleSettings& settings);
// Before a deskew that a tolerant trim follows (step.trimAfterTurn): sets
// `beforeTurn` to the trim's level on the page as it is; when it finds a
// border, crops the lines that are border through and through (a border
// straight in the scan, around print that is askew, would turn into
// wedges), and unless the user gave --fill sets `fill` to black while the
// edges are still border (the page lies askew on the bed: the corners the
// turn uncovers join it) and to white once paper reaches them. Returns the
// line to print for the crop, or "".
std::string prepareTurn(Picture& picture, const Step& step, TrimLevel& beforeTurn,
                        std::optional<int32_t>& fill);
std::string applySharpen(Picture& picture, const SharpenSettings& settings);
// `beforeTurn` is what the turn before a levelFromTurn trim measured.
std::string applyTrim(Picture& picture, const TrimSettings& settings,
                      const TrimLevel& beforeTurn);

// The level of a tolerant trim on the picture as it is now.
TrimLevel measureTrimLevel(const Picture& picture, const TrimSettings& settings);
int32_t measureSharpness(const Picture& picture, const WindowSettings& settings);

}  // namespace pixwell_cli

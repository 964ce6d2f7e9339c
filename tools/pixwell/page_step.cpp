/*
 * Finds the four corners of a page in a picture and warps that quadrilateral onto an upright
 * rectangle. applyWarp takes the corners from the settings or, without them, from findPageQuad;
 * applyPhotoPage relies on found corners alone and adds tests that keep scans out, a gray
 * conversion and an inset. Both end in warp, which changes the picture in place, so sizes and
 * corners for the report are kept apart from it. Corners travel as eight numbers, x before y,
 * clockwise from the top-left, and the index arithmetic depends on that order.
 */
#include "page_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "steps.h"

namespace pixwell_cli {

const std::vector<OptionSpec> kWarpOptions = {
    {"--quad", true}, {"--method", true}, {"--fill", true}, {"--min-confidence", true}};

namespace {

// Clean takes the photo path from this confidence on.
constexpr int32_t kCleanPhotoConfidence = 500;
// Clean warps the page without this share of it along each side: the
// paper's edge is blurred into the table and casts a shadow on it, and a
// dark line of either would stay at the clean page's edge.
constexpr double kCleanInset = 0.01;
// A corner further than this from a right angle (its cosine) is a page seen
// at an angle: a scanner's glass shows paper as a rectangle, only turned.
constexpr double kRectangleCosine = 0.026;  // about 1.5 degrees

// "x,y x,y x,y x,y" (spaces or commas between the pairs): eight numbers.
std::array<double, 8> parseQuad(const std::string& command, const std::string& text) {
    std::string spaced = text;
    for (char& c : spaced) {
        // With commas turned into blanks, "1,2 3,4" and "1 2 3 4" split into the same words.
        if (c == ',') c = ' ';
    }
    std::istringstream numbers(spaced);
    std::array<double, 8> quad{};
    std::string word;
    size_t count = 0;
    while (numbers >> word) {
        if (count == 8) break;
        quad[count++] = parseNumber(command, "--quad", word, -1e7, 1e7,
                                    "between -10000000 and 10000000");
    }
    if (count != 8 || (numbers >> word)) {
        usageError(command, "--quad " + text +
                                ": expected four corners x,y x,y x,y x,y (clockwise from the "
                                "top-left)");
    }
    return quad;
}

std::string failure(const char* call, int32_t result) {
    return std::string(call) + " failed: " + resultName(result) +
           (result == E_OUTOFMEMORY ? " (out of memory)" : "");
}

void warp(Picture& picture, const std::array<double, 8>& quad, int32_t method, int32_t fill) {
    float corners[8];
    // Whole coordinates survive the narrowing to float: the limit of --quad, 10000000, lies below
    // 2^24 = 16777216, up to which a float holds each integer exactly.
    for (int k = 0; k < 8; ++k) corners[k] = float(quad[k]);
    const int32_t result = WarpQuad(picture.object, corners, 0, 0, method, fill);
    if (result != 0) fileError(picture.name, failure("WarpQuad", result));
}

std::string quadText(const std::array<double, 8>& quad) {
    std::string text;
    char pair[64];
    for (int k = 0; k < 4; ++k) {
        // %g prints a whole number without a decimal point and needs at most 13 characters for a
        // finite double, so a pair with its comma and leading blank fits the buffer.
        std::snprintf(pair, sizeof pair, "%s%g,%g", k == 0 ? "" : " ", quad[2 * k],
                      quad[2 * k + 1]);
        text += pair;
    }
    return text;
}

// Found corners are integers and given ones doubles; widening the found ones lets both kinds share
// warp, inset and quadText.
std::array<double, 8> asQuad(const PageQuad& found) {
    std::array<double, 8> quad{};
    for (int k = 0; k < 8; ++k) quad[k] = found.corners[k];
    return quad;
}

// The quadrilateral inset by `share` of it along each side: its corners at
// (share, share) .. of the unit square, blended bilinearly from the four.
std::array<double, 8> inset(const std::array<double, 8>& quad, double share) {
    // The points run clockwise from the top-left like the corners, so the inner quadrilateral
    // keeps the order WarpQuad is given.
    const double at[4][2] = {{share, share}, {1.0 - share, share}, {1.0 - share, 1.0 - share},
                             {share, 1.0 - share}};
    std::array<double, 8> inner{};
    for (int k = 0; k < 4; ++k) {
        const double s = at[k][0];
        const double t = at[k][1];
        for (int axis = 0; axis < 2; ++axis) {
            // Corners 0 and 1 form the top side, 3 and 2 the bottom one, hence the offsets 0, 2
            // and 6, 4. With corners 0,0 1000,0 1000,2000 0,2000 and a share of 0.01, the first
            // becomes 10,20 and the third 990,1980.
            const double top = quad[axis] * (1.0 - s) + quad[2 + axis] * s;
            const double bottom = quad[6 + axis] * (1.0 - s) + quad[4 + axis] * s;
            inner[2 * k + axis] = top * (1.0 - t) + bottom * t;
        }
    }
    return inner;
}

// The picture as one channel of its gray values, as CleanPage's first step
// makes them (the channels' sum over their count, truncated), so that the
// warp before it samples one channel instead of three.
void makeGray(Picture& picture) {
    // A picture of one channel is left untouched, without reading its rows or setting them again.
    if (picture.channels == 1) return;
    const StoredRows rows = rowsOfPicture(picture);
    const int64_t stride = (int64_t{rows.width} + 3) / 4 * 4;
    std::vector<uint8_t> gray(static_cast<size_t>(stride * rows.height), 0);
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* source = rows.bytes.data() + y * rows.stride;
        uint8_t* target = gray.data() + y * stride;
        for (int32_t x = 0; x < rows.width; ++x) {
            int32_t sum = 0;
            for (int32_t c = 0; c < rows.channels; ++c) sum += source[x * rows.channels + c];
            // Channel values 10, 20 and 31 add up to 61 and give 20. As only the sum counts, it
            // does not matter whether blue or red comes first.
            target[x] = uint8_t(sum / rows.channels);
        }
    }
    SetBitmap(picture.object, rows.width, rows.height, int32_t(stride), 1, gray.data());
    if (sizeOf(picture).width != rows.width) {
        fileError(picture.name, "SetBitmap failed (out of memory)");
    }
    // rowsOfPicture takes its channel count from this field, so it has to change together with the
    // bitmap; left at 3, later reads would ask for three channels of a gray picture.
    picture.channels = 1;
}

// Whether every corner of the quadrilateral is within about 1.5 degrees of
// a right angle.
bool isRectangle(const PageQuad& quad) {
    for (int k = 0; k < 4; ++k) {
        const int before = (k + 3) % 4;
        const int after = (k + 1) % 4;
        const double ax = quad.corners[2 * before] - quad.corners[2 * k];
        const double ay = quad.corners[2 * before + 1] - quad.corners[2 * k + 1];
        const double bx = quad.corners[2 * after] - quad.corners[2 * k];
        const double by = quad.corners[2 * after + 1] - quad.corners[2 * k + 1];
        const double lengths = std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by));
        // The dot product is the cosine of the corner times both side lengths, so comparing
        // against the scaled limit avoids a division. Sides (100, 0) and (2, 100) give 200 against
        // about 260 and pass; (100, 0) and (3, 100) give 300 and fail. Two coinciding corners make
        // the length 0, which is no rectangle.
        if (!(lengths > 0.0) || std::fabs(ax * bx + ay * by) > kRectangleCosine * lengths) {
            return false;
        }
    }
    return true;
}

}  // namespace

WarpSettings readWarpSettings(const std::string& command,
                              const std::vector<ParsedOption>& options) {
    WarpSettings settings;
    for (const ParsedOption& option : options) {
        if (option.name == "--quad") {
            settings.quad = parseQuad(command, option.value);
        } else if (option.name == "--method") {
            settings.method = parseMethod(command, option.value);
            // parseMethod also knows copy, which the warp does not take; this range check depends
            // on the four accepted methods having consecutive values from PIXWELL_NEAREST to
            // PIXWELL_CUBIC.
            if (settings.method < PIXWELL_NEAREST || settings.method > PIXWELL_CUBIC) {
                usageError(command, "--method " + option.value +
                                        ": the warp takes nearest, bilinear, quadratic or cubic");
            }
        } else if (option.name == "--fill") {
            settings.fill = parseFill(command, option.value);
        } else if (option.name == "--min-confidence") {
            settings.minConfidence = int32_t(parseNumber(command, option.name, option.value, 1,
                                                         1000, "between 1 and 1000"));
        }
    }
    // A second pass is needed because the options come in any order: --min-confidence may stand
    // before the --quad that rules it out.
    if (settings.quad) {
        for (const ParsedOption& option : options) {
            if (option.name == "--min-confidence") {
                usageError(command, "--min-confidence belongs to a found page, not --quad");
            }
        }
    }
    return settings;
}

PageQuad findPageQuad(const Picture& picture) {
    PageQuad quad{};
    const int32_t result = FindPageQuad(picture.object, quad.corners.data(), &quad.confidence);
    if (result != 0) fileError(picture.name, failure("FindPageQuad", result));
    return quad;
}

std::string pageQuadText(const PageQuad& quad) {
    return quadText(asQuad(quad)) + " confidence " + std::to_string(quad.confidence);
}

std::string applyWarp(Picture& picture, const WarpSettings& settings) {
    // Has to be read before the warp, which gives the same picture object a new size; the returned
    // line names both.
    const PictureSize before = sizeOf(picture);
    std::string found;
    std::array<double, 8> quad{};
    if (settings.quad) {
        quad = *settings.quad;
    } else {
        const PageQuad page = findPageQuad(picture);
        // Finding no page is an ordinary outcome, not an error: the line still shows the corners
        // and the confidence. With the default of 500, a page of 499 stays and one of 500 is
        // warped; 0 never warps, even if the minimum is 0.
        if (page.confidence == 0 || page.confidence < settings.minConfidence) {
            return "warp: no page found (" + pageQuadText(page) + "), left as it is";
        }
        quad = asQuad(page);
        found = " (found, confidence " + std::to_string(page.confidence) + ")";
    }
    warp(picture, quad, settings.method, settings.fill);
    const PictureSize after = sizeOf(picture);
    return "warp " + quadText(quad) + found + " -> " + std::to_string(after.width) + " x " +
           std::to_string(after.height) + " (from " + std::to_string(before.width) + " x " +
           std::to_string(before.height) + ", " + methodName(settings.method) + ")";
}

int32_t photoCellSize(const Picture& picture) {
    const PictureSize size = sizeOf(picture);
    const int32_t target = std::min(size.width, size.height) / 80;
    int32_t cell = 4;
    // Of two powers equally near, the larger.
    while (cell < 128 && target - cell >= 2 * cell - target) cell *= 2;
    return cell;
}

std::string applyPhotoPage(Picture& picture, bool& warped) {
    // Cleared first, so that each early return, and a failure on the way, leaves the caller's flag
    // at false.
    warped = false;
    const PageQuad page = findPageQuad(picture);
    if (page.confidence < kCleanPhotoConfidence) {
        return "no photo page (confidence " + std::to_string(page.confidence) + ")";
    }
    // Only a rectangle needs the border measured; a page seen at an angle goes straight on to the
    // warp. A rectangle is still warped when the measured level is 0, that is, when no dark bed
    // explains it.
    if (isRectangle(page)) {
        // A rectangle on a dark bed is a scan: the scan path paints the bed.
        int32_t level = 0;
        int32_t paper = 0;
        const int32_t result = MeasureBorderLevel(picture.object, &level, &paper);
        if (result != 0) fileError(picture.name, failure("MeasureBorderLevel", result));
        if (level > 0) {
            return "no photo page (a rectangle on a bed below " + std::to_string(level) +
                   ", confidence " + std::to_string(page.confidence) + ")";
        }
    }
    // Stays below the returns above, so a picture that is not warped keeps its color.
    makeGray(picture);
    warp(picture, inset(asQuad(page), kCleanInset), PIXWELL_CUBIC, 255);
    warped = true;
    const PictureSize after = sizeOf(picture);
    // The corners reported are those found, before the inset, while the size is that of the inset
    // page after the warp.
    return "photo page " + pageQuadText(page) + " warped to " + std::to_string(after.width) +
           " x " + std::to_string(after.height) + " (1% in from each side)";
}

}  // namespace pixwell_cli

namespace pixwell_cli {

// The scale of 0 to 1000 and the form of the printed line are written out by hand here; the line
// itself comes from pageQuadText, so a change there needs one here.
const char kPageHelp[] =
    "usage: pixwell page IN... [--jobs N] [--no-auto-orient]\n"
    "\n"
    "Finds the page in each photo of a page lying on a table and prints\n"
    "\"FILE: X,Y X,Y X,Y X,Y confidence C\": the page's four corners in pixels of the\n"
    "upright picture (after its EXIF orientation), clockwise from the top-left.\n"
    "C runs from 0 to 1000; 0 means no page edge was found (a scan whose page\n"
    "fills the picture, a photo without a page), and the corners are then the\n"
    "picture's own. `pixwell warp` (and run's --warp step) makes the page an\n"
    "upright rectangle; clean does so by itself when a photo shows a page.\n"
    "\n"
    "examples:\n"
    "  pixwell page photo.jpg\n"
    "  pixwell page photos/*.jpg --jobs 4\n";

// The default of 500 repeats WarpSettings::minConfidence, and the range 1..1000 repeats the check
// in readWarpSettings; the texts do not follow by themselves when those change.
const char kWarpHelp[] =
    "usage: pixwell warp IN OUT [--quad \"X,Y X,Y X,Y X,Y\"] [--method M] [--fill F]\n"
    "                           [--min-confidence N] [--format F] [--force]\n"
    "\n"
    "Warps a quadrilateral of the picture onto an upright rectangle: the page of a\n"
    "photo taken at an angle comes out as if scanned. --quad gives the corners\n"
    "clockwise from the top-left (as `pixwell page` prints them); without it the\n"
    "page is found, and warped when the confidence is at least N (default 500),\n"
    "else the picture is left as it is. The size comes from the quadrilateral (its\n"
    "longer sides), the resolution is kept.\n"
    "\n"
    "options:\n"
    "  --quad Q           four corners x,y, clockwise from the top-left\n"
    "  --method M         nearest, bilinear, quadratic or cubic (default)\n"
    "  --fill F           what lies beyond the picture's edge (default white)\n"
    "  --min-confidence N  a found page is warped from this confidence on (1..1000)\n"
    "\n"
    "examples:\n"
    "  pixwell warp photo.jpg page.png\n"
    "  pixwell warp photo.jpg page.png --quad \"112,80 2901,95 2950,3980 60,3940\"\n"
    "  pixwell run photo.jpg page.tif --warp --bilevel\n";

}  // namespace pixwell_cli

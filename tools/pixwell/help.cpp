/*
 * Holds the --help texts as constant strings and finds one by command name. The texts are built at
 * compile time from adjacent string literals, with the options common to the writing commands
 * spliced in by a macro, and a table pairs each text with its name. The page and warp texts are
 * defined outside this file and join the others only in that table. Lookup changes nothing and
 * needs no set-up, so it can be called at any time and from any thread. Defaults and limits appear
 * here as prose, with no link to the code that applies them, so a changed default has to be
 * changed here by hand.
 */
#include "commands.h"
#include "page_step.h"

namespace pixwell_cli {

namespace {

// One row of the lookup table. Both members point at string constants that live as long as the
// program, so nothing is copied or freed.
struct HelpEntry {
    // Matched exactly and with case: "Trim" does not find the row for "trim".
    const char* command;
    // Print this as plain text, never as a printf format: several texts contain percent signs,
    // such as "15% takes", which printf would read as a conversion.
    const char* text;
};

// The options of every command that writes files, in the same words.
#define PIXWELL_OUTPUT_OPTIONS_HELP                                                  \
    "  --format F     the output's format, bmp, png, tiff, jpeg or pdf (default:\n"  \
    "                 OUT's extension; BMP when it has none). 1-bit pages are never\n" \
    "                 JPEG: a .jpg OUT is refused, a .jpg name from an input in a\n"  \
    "                 folder run becomes .png\n"                                      \
    "  --no-auto-orient  keep the stored row order of a photo with an EXIF orientation\n" \
    "  --force        replace an existing output file\n"                              \
    "  --jobs N       files at a time, with many inputs (default 1)\n"               \
    "  -r, --recursive  a folder IN gives every picture under it, written under\n"   \
    "                 FOLDER by the same path; other files are skipped with a line\n" \
    "  --dry-run      print what would be written or refused; write nothing\n"       \
    "  --quiet        no report lines (errors are still printed)\n"                  \
    "  --report FILE  one JSON line per page: input, page, output, each step's\n"    \
    "                 figures (skew, confidence, sizes, levels) and its line\n"      \
    "  --lossless     gray and color PDF pages as deflated rows, not JPEG\n"

// The list of commands here is written by hand and separate from the table at the end, so a new
// subcommand needs a line here and a row there. The preprocessor branch swaps only the Formats
// paragraph; it may sit in the middle of the string because directives are handled before adjacent
// literals are joined. The exit statuses 0, 1 and 2 are a contract for scripts that call the tool:
// 2 is promised to come before any file is touched, which is why a bad option must be found before
// the work starts.
const char kToolHelp[] =
    "usage: pixwell COMMAND [ARGS...]     pixwell COMMAND --help     pixwell --version\n"
    "\n"
    "Runs the operations of the PixwellAPI library on picture files.\n"
    "\n"
    "commands:\n"
    "  info FILE...          size, depth, resolution, and what the library's reader made of it\n"
    "  resample IN OUT       turn, scale and crop a window of the picture\n"
    "  trim IN OUT           crop the black margin (sizes end as multiples of 4),\n"
    "                        or with --fuzz [N%] a dark scanner border\n"
    "  sharpen IN OUT        sharpen with the 5- or 9-point Laplacian\n"
    "  sharpness IN...       print the sharpness measure of a window\n"
    "  gray IN OUT           convert to 8-bit gray\n"
    "  bilevel IN OUT        convert to 1 bit (an adaptive threshold by default)\n"
    "  run IN OUT STEPS...   chain resample, sharpen, trim, ... in the order given\n"
    "  skew IN...            print the skew angle of the page's lines and a confidence\n"
    "  orient IN...          print the quarter turn that makes each page upright\n"
    "  page IN...            print the corners of the page in a photo of it\n"
    "  warp IN OUT           warp a photo's page (or given corners) upright\n"
    "  clean IN... OUT       make scanned pages clean documents: bed, skew, light, 1 bit\n"
    "  demo [DIR]            run the library on a built-in test chart (default DIR: demo-out)\n"
    "\n"
    "Formats: "
#ifdef PIXWELL_TOOL_BMP_ONLY
    "this build reads and writes BMP files only (every depth, run-length encoded\n"
    "and bit-field files included).\n"
#else
    "BMP (every depth, run-length encoded and bit-field files included), PNG,\n"
    "TIFF (every page is processed) and JPEG in, recognised by their content; the\n"
    "output's format follows its name (.bmp .png .tif .tiff .jpg .jpeg .pdf, BMP\n"
    "when it has none) or --format bmp|png|tiff|jpeg|pdf. 8-bit gray pictures stay\n"
    "gray, alpha is dropped, and 1-bit results are bilevel PNG, G4-compressed TIFF\n"
    "or PDF pages of G4 images (never JPEG). PDF is written only: one page per\n"
    "picture, gray and color pages as JPEG images, sized by the resolution (300 dpi\n"
    "when none is stated).\n"
    "Pages are read, processed and written one at a time. Photos are turned upright\n"
    "as their EXIF orientation says (--no-auto-orient keeps the stored order), and a\n"
    "color profile (ICC) is carried to PNG, TIFF and JPEG outputs. A truncated,\n"
    "corrupt or inconsistent file is refused, never written out half made up.\n"
#endif
    "The output states the input's resolution exactly (its pels per metre, or its\n"
    "dpi in formats that count in dpi), however many times a picture is processed.\n"
    "\n"
    "Files: every command that writes takes IN OUT or IN... FOLDER. OUT is a folder\n"
    "when it ends in '/', when it is an existing folder, or when more than one input\n"
    "is given (it is created if missing); each input is written into it under its own\n"
    "name (with --format, under the new format's extension). An OUT named .pdf or\n"
    ".tif (or --format pdf|tiff) is one file of every page of every input, a folder\n"
    "IN giving its files in name order. --jobs N works on N files at a time. \"-\" is\n"
    "standard input or output.\n"
    "\n"
    "Outputs: a file is written beside its final name and renamed into place, so it\n"
    "is never left half-written; an existing file is replaced only with --force. A\n"
    "symbolic link is written through to the file it leads to (created if missing);\n"
    "a fifo or a character device such as /dev/null is written as it is; a block\n"
    "device only with --force; a folder never.\n"
    "\n"
    "Errors name the file and the reason, one line for each file that failed; the\n"
    "other files are still processed. The exit status is 0 when every file\n"
    "succeeded, 1 for a file or processing error and 2 for a usage error (reported\n"
    "before any file is read or written). An option may be given once.\n"
    "\n"
    "examples:\n"
    "  pixwell info scan.bmp\n"
    "  pixwell resample scan.bmp straight.bmp --angle -2.5deg --method cubic\n"
    "  pixwell run scan.bmp clean.bmp --resample --angle 1.2deg --sharpen --amount 0.3 --trim\n"
    "  pixwell run pages/*.bmp clean/ --jobs 4 --trim --fuzz --bilevel\n"
    "  pixwell gray - - < photo.bmp > photo-gray.bmp\n";

// The promise to work from the headers alone means that info can describe a picture without
// decoding its pixels. The extra facts about palette, row order and the library's reader are
// promised for BMP only, so a change that adds them for another format should widen this sentence
// too.
const char kInfoHelp[] =
    "usage: pixwell info FILE...   (\"-\" is standard input)\n"
    "\n"
    "Prints each file's (each page's) size, depth and resolution as the file states\n"
    "it, from the headers alone; for BMP files also the palette, row order and what\n"
    "the library's BMP reader makes of them.\n"
    "\n"
    "example:\n"
    "  pixwell info photo.bmp scan.bmp\n";

// At scale 1 a window of W x H gives one pixel more each way, since both edge positions are
// sampled: 200x100 gives 201 x 101. That is why the deskew window defaults to one less than the
// picture: 640 x 480 uses 639 x 479 and comes out at 640 x 480 again. The sign of --angle matches
// the skew command, where positive means lines falling to the right, which a counter-clockwise
// turn lifts. The deskew default of 200 is repeated in the skew text; keep the two equal.
const char kResampleHelp[] =
    "usage: pixwell resample IN OUT [--center X,Y] [--window WxH] [--angle A]\n"
    "                               [--scale S] [--method M] [--fill F] [--format F]\n"
    "                               [--force] [--jobs N] [--no-auto-orient]\n"
    "                               [--deskew [--range A] [--min-confidence N]]\n"
    "       pixwell resample IN... FOLDER [options]\n"
    "\n"
    "Turns, scales and crops the picture in one pass.\n"
    "  --center X,Y   center of the window, in source pixels (default: the middle;\n"
    "                 --centre is the same option)\n"
    "  --window WxH   window around the center, in source pixels, measured along the\n"
    "                 turned axes; at scale 1 a window of W x H inside the picture\n"
    "                 gives W+1 x H+1 pixels. Default: the whole turned picture; with\n"
    "                 no turn, the largest window whose every output pixel the kernel\n"
    "                 reaches, so scaling leaves no black frame\n"
    "  --angle A      rotation with its unit, 15deg or 0.26rad (default 0); a positive\n"
    "                 angle turns the content counter-clockwise\n"
    "  --scale S      output pixels per source pixel, 0.001 to 100 (default 1)\n"
    "  --method M     nearest, bilinear, quadratic, cubic, or copy for an axis-aligned\n"
    "                 copy of the window (default cubic); with no angle and scale 1\n"
    "                 the library always copies. Bilinear values are not clamped, so\n"
    "                 overshoots at sharp edges come out as their low 8 bits\n"
    "  --fill F       what the area the turned picture leaves uncovered takes: black,\n"
    "                 white or a gray level 0 to 255 (default black; in a run chain\n"
    "                 that ends in --bilevel, white: there the corners would become\n"
    "                 solid ink on the page; next to a --trim --fuzz or --threshold,\n"
    "                 as `pixwell trim --help` says). The axis-aligned copy uncovers\n"
    "                 nothing\n"
    "  --deskew       measure the skew (as `pixwell skew`) and turn by it instead of\n"
    "                 --angle, when the confidence is at least --min-confidence N\n"
    "                 (0 to 1000, default 200); the window then defaults to one\n"
    "                 pixel less than the picture each way, which keeps its size\n"
    "  --range A      with --deskew: the angles searched, up to A either way\n"
    "                 (default 15deg, at most 45deg)\n"
    "\n"
    PIXWELL_OUTPUT_OPTIONS_HELP
    "\n"
    "examples:\n"
    "  pixwell resample in.bmp turned.bmp --angle 15deg --method cubic\n"
    "  pixwell resample scan.png straight.png --deskew --min-confidence 300\n"
    "  pixwell resample in.bmp crop.bmp --center 320,240 --window 200x100\n"
    "  pixwell resample in.bmp half.bmp --scale 0.5 --method quadratic\n";

// A worked case for the levels: with border 20 and paper 220 an edge is dark, as 20 is below both
// 40% of 220 = 88 and 220 - 48 = 172. --fuzz 15% then gives T = 20 + 38 = 58, under the halfway
// cap of 120, and plain --fuzz gives about 20 + 200 / 3 = 87. A row of 1000 pixels is border from
// 750 dark ones on. Without options only exact 0 is cropped and sizes drop to multiples of 4, so
// 643 x 481 of content becomes 640 x 480.
const char kTrimHelp[] =
    "usage: pixwell trim IN OUT [--fuzz [N%] | --threshold T] [--format F] [--force]\n"
    "                           [--no-auto-orient]\n"
    "       pixwell trim IN... FOLDER [options] [--jobs N]\n"
    "\n"
    "Without options: crops the picture to its non-black content (exactly 0),\n"
    "then trims the width and height down to multiples of 4. A picture that is\n"
    "black everywhere is kept as it is.\n"
    "\n"
    "With --fuzz or --threshold: removes a border that is dark but not black, as\n"
    "scanners leave it (noisy, dusty, blurred). A pixel is dark when its mean over\n"
    "the channels is below a level T; a row or column is border while at least 3/4\n"
    "of its pixels are dark, from each edge inward. A side with a light first line\n"
    "is never cut. The crop is exact (no multiples of 4). A picture that is border\n"
    "everywhere is kept as it is.\n"
    "\n"
    "  --fuzz N%       the border's own level plus N% of 255, as ImageMagick's -fuzz\n"
    "                  (--fuzz 15% takes the border and what is within 38 levels\n"
    "                  above it). The border's level is taken from the edges: each\n"
    "                  edge line's median level, and the median of the middle half of\n"
    "                  the picture for the paper; an edge is dark when it is at most\n"
    "                  40% as light as the paper and 48 levels below it, and the\n"
    "                  lightest dark edge is the border. T stays at most halfway\n"
    "                  from border to paper, so paper is never taken for border,\n"
    "                  and a page without a dark edge is kept whole (the line\n"
    "                  printed says so)\n"
    "  --fuzz          alone (or --fuzz auto): T a third of the way from the border's\n"
    "                  level to the paper's, for a scan whose levels you do not know\n"
    "  --threshold T   T itself, a gray level 0 to 255, whatever the edges are\n"
    "\n"
    "In a run chain, a --trim with --fuzz or --threshold next to a --deskew, before\n"
    "or after it, works around the turn, with T measured on the page before it\n"
    "(with --fuzz, halfway from border to paper). When that page has a border, the\n"
    "lines that are border through and through go before the turn, and up to 4\n"
    "lines more on each side that still hold some (where border and paper blend).\n"
    "If an edge still has border (a page lying askew on the bed) the turn fills\n"
    "black, so the corners it uncovers join the border, else white (paper reaches\n"
    "the edges, as around a copy made askew), unless the deskew has a --fill. After\n"
    "the turn the trim runs, and again takes up to 4 such lines a side: no line of\n"
    "the scanner bed is left, and the paper loses at most a few pixels a side.\n"
    "\n"
    PIXWELL_OUTPUT_OPTIONS_HELP
    "\n"
    "examples:\n"
    "  pixwell trim scan.jpg page.png --fuzz\n"
    "  pixwell trim scan.bmp trimmed.bmp --fuzz 15%\n"
    "  pixwell trim pages/*.png clean/ --threshold 100 --jobs 4\n";

// The stencil choice affects a later trim. With 5 the outer frame turns black, so a plain trim
// afterwards takes it off: 640 x 480 shrinks to 638 x 478 and then, by the multiple-of-4 rule, to
// 636 x 476. With 9, the default, the frame is kept and this loss does not arise.
const char kSharpenHelp[] =
    "usage: pixwell sharpen IN OUT [--amount A] [--stencil 5|9] [--format F] [--force]\n"
    "                              [--jobs N] [--no-auto-orient]\n"
    "       pixwell sharpen IN... FOLDER [options]\n"
    "\n"
    "  --amount A      strength, -100 to 100 (default 0.5); small negative values smooth\n"
    "  --stencil 5|9   5: the pixel and its four edge neighbors, the one-pixel frame\n"
    "                  becomes black; 9: the full 3x3 neighborhood, the frame is kept\n"
    "                  (default 9)\n"
    "\n"
    PIXWELL_OUTPUT_OPTIONS_HELP
    "\n"
    "examples:\n"
    "  pixwell sharpen in.bmp sharp.bmp\n"
    "  pixwell sharpen in.bmp sharp.bmp --amount 1 --stencil 5\n";

// The box rule in numbers: center 100 and width 30 run from column 85 to 115, which is 31 columns,
// the fewest that can give a value above 0. In the second example the 64x64 window turned by 30
// degrees is 64 x (0.866 + 0.5) = 87.4 wide, so the box runs from 56.3 to 143.7, truncated to
// columns 56 to 143, before clipping to the picture. Since the measure depends on the box, values
// compare best between windows of the same size.
const char kSharpnessHelp[] =
    "usage: pixwell sharpness IN... [--center X,Y] [--window WxH] [--angle A] [--jobs N]\n"
    "                               [--no-auto-orient]\n"
    "\n"
    "Prints the library's sharpness measure (an integer, larger is sharper) of the\n"
    "window's axis-aligned bounding box; with several files, one \"FILE: value\"\n"
    "line each. The window defaults to the whole picture and the center to its\n"
    "middle. The box runs from column X - w/2 to column X + w/2, both truncated,\n"
    "and the same for rows, clipped to the picture (w is the turned window's width\n"
    "there). A box of fewer than 31 columns measures 0 (a window of 30 pixels\n"
    "centered on a whole pixel spans 31), and so does a box whose low-pass energy is\n"
    "500 or less per filter position, as in a flat picture.\n"
    "\n"
    "examples:\n"
    "  pixwell sharpness photo.bmp\n"
    "  pixwell sharpness photo.bmp --center 100,80 --window 64x64 --angle 30deg\n";

// Gray is the plain mean of the three bytes, not a weighted brightness: 30, 60 and 90 give 60, and
// pure red, green and blue all give 85. The bilevel text names the same mean for color input, so
// the two descriptions have to change together.
const char kGrayHelp[] =
    "usage: pixwell gray IN OUT [--format F] [--force] [--no-auto-orient]\n"
    "       pixwell gray IN... FOLDER [options] [--jobs N]\n"
    "\n"
    "Converts to 8-bit gray, the mean of the three color bytes, and writes an\n"
    "8-bit gray file (a BMP with a gray palette). The row order and orientation of\n"
    "a BMP input are kept.\n"
    "\n"
    PIXWELL_OUTPUT_OPTIONS_HELP
    "\n"
    "example:\n"
    "  pixwell gray photo.bmp photo-gray.bmp\n";

// The default method here is adaptive, while clean defaults to local because it flattens the
// page's light first. The window of 61 and strength of 0.2 are repeated in the clean text. The
// window must be odd so that it has a center pixel: 61 reaches 30 pixels to each side. As worded,
// --threshold 128 leaves level 128 dark and makes 129 light.
const char kBilevelHelp[] =
    "usage: pixwell bilevel IN OUT [--method M] [options] [--format F] [--force]\n"
    "                              [--no-auto-orient]\n"
    "       pixwell bilevel IN... FOLDER [--method M] [options] [--jobs N]\n"
    "\n"
    "Converts to black and white and writes a 1-bit file (a BMP with the palette\n"
    "black, white; a bilevel PNG; a G4 TIFF). Color input is made gray first (the\n"
    "mean of the three bytes). The row order and orientation of a BMP input are kept.\n"
    "  --method adaptive     (the default) a threshold per pixel (Sauvola's rule)\n"
    "                        from the mean and deviation of the --window N pixels\n"
    "                        square around it (odd, 3..255, default 61), --strength\n"
    "                        K (0..1, default 0.2) and --range N|auto (the deviation\n"
    "                        that counts as full contrast, 1..255; auto, the\n"
    "                        default, takes the page's largest): text stays whole on\n"
    "                        dim, unevenly lit, faint and blurred pages. A larger K\n"
    "                        makes less ink\n"
    "  --method otsu         the threshold that best splits the picture's histogram\n"
    "  --method local        Otsu's threshold; where the ink is faint, also at\n"
    "                        least 12 below the pixel's local weighted mean (for\n"
    "                        flattened pages)\n"
    "  --method threshold    light above --threshold N (0..255, default 128)\n"
    "  --method diffusion    the library's error diffusion (ConvertBmp8bpp_to_1bpp):\n"
    "                        shades become dot patterns, for photos; text read from\n"
    "                        it comes out speckled and broken\n"
    "\n"
    PIXWELL_OUTPUT_OPTIONS_HELP
    "\n"
    "examples:\n"
    "  pixwell bilevel scan.bmp scan-1bit.tif\n"
    "  pixwell bilevel photo.png photo-dots.png --method diffusion\n";

// Arguments are read by position: an option belongs to the step before it, so moving a step
// without its options changes the meaning. Defaults follow the picture as it is at that step;
// after a trim from 1000 x 800 to 900 x 700 the default center is the middle of the smaller
// picture. --skew and --sharpness only print, so the second example shows the measure before and
// after sharpening. --gray and --bilevel must come last. The white fill for chains ending in
// --bilevel is stated in the resample text as well.
const char kRunHelp[] =
    "usage: pixwell run IN OUT STEP [OPTIONS] [STEP [OPTIONS]...] [--format F] [--force]\n"
    "                  [--jobs N] [--no-auto-orient] [--dry-run] [--quiet] [--report FILE]\n"
    "       pixwell run IN... FOLDER STEP [OPTIONS]...\n"
    "       pixwell run -r FOLDER... FOLDER STEP [OPTIONS]...\n"
    "\n"
    "Loads IN once, applies the steps in the order given and writes OUT. The\n"
    "options after a step belong to it, as for the commands of the same name:\n"
    "  --resample [--center X,Y] [--window WxH] [--angle A] [--scale S] [--method M]\n"
    "             [--fill F]   (default white when the chain ends in --bilevel)\n"
    "  --sharpen [--amount A] [--stencil 5|9]\n"
    "  --trim [--fuzz [N%] | --threshold T]   next to --deskew: around the turn\n"
    "  --sharpness [--center X,Y] [--window WxH] [--angle A]   prints the measure\n"
    "  --skew [--range A]                    prints the skew angle and confidence\n"
    "  --deskew [--range A] [--min-confidence N] [--fill F]   turns the page straight,\n"
    "             same size (fill as for --resample)\n"
    "  --orient [--min-confidence N]         turns the page upright by a quarter turn\n"
    "             (exact) when the confidence is at least N (default 500)\n"
    "  --warp [--quad Q] [--method M] [--fill F] [--min-confidence N]   the page of a\n"
    "             photo (found, or the corners Q) warped onto an upright rectangle\n"
    "  --gray | --bilevel                    last step only: OUT is 8-bit or 1-bit\n"
    "  --bilevel [--method adaptive|otsu|local|threshold|diffusion] [--threshold N]\n"
    "            [--window N] [--strength K] [--range N|auto]   as the bilevel command\n"
    "Defaults (center, window) are taken from the picture as it is at that step.\n"
    "An option may appear once per step; --format, --force, --jobs,\n"
    "--no-auto-orient, -r/--recursive, --dry-run, --quiet and --report FILE\n"
    "anywhere, once (see pixwell --help and docs/archive.md). A chain that ends in\n"
    "--bilevel never writes JPEG: a .jpg OUT is refused before any work, and a .jpg\n"
    "name taken from an input in a folder run becomes .png.\n"
    "\n"
    "examples:\n"
    "  pixwell run scan.bmp out.bmp --resample --angle 2deg --sharpen --amount 0.3 --trim\n"
    "  pixwell run photo.bmp out.bmp --sharpness --sharpen --sharpness --bilevel\n"
    "  pixwell run scan.bmp page.png --resample --angle -1.5deg --fill white --bilevel\n"
    "  pixwell run scan.tif clean.tif --trim --fuzz --deskew --bilevel\n"
    "  pixwell run page.png page.tif --trim --fuzz 15% --bilevel --method otsu\n"
    "  pixwell run feed.tif upright.tif --orient --deskew --bilevel\n";

// The order told here matters: the page is turned upright before its skew is measured, because the
// skew search cannot see a quarter turn, and the light is flattened before the threshold, so one
// level can suit the whole page. The deskew confidence defaults to 60, lower than the 200 of
// resample and run, while the quarter turn keeps the 500 of the orient text. For --cell, a shorter
// side of 2480 pixels gives about 2480 / 40 = 62; the nearest value to ask for by hand is 64.
const char kCleanHelp[] =
    "usage: pixwell clean IN OUT [OPTIONS]\n"
    "       pixwell clean IN... FOLDER [OPTIONS]\n"
    "\n"
    "Makes each page of a scan a clean document, with every setting taken from the\n"
    "page itself: a photo of a page lying on a table has its page warped out onto an\n"
    "upright rectangle first (see pixwell page); a page on its side or upside down is turned upright (a quarter\n"
    "turn, exact, when `pixwell orient` is confident: 500 or more); the page becomes gray; a dark scanner bed around the paper, told\n"
    "from the paper by the page's own levels (never an absolute level), is painted\n"
    "white and the lines that are wholly bed are cropped (a page without a bed, or\n"
    "with dim paper, is never cut); the paper's light is flattened, so dim and\n"
    "unevenly lit paper becomes white and faint ink stays; the skew of the lines is\n"
    "measured and a confident angle is turned straight with white corners; then the\n"
    "flat page is made 1 bit by Otsu's threshold (or kept 8-bit gray with --gray).\n"
    "1-bit pages are written as G4 TIFF, 1-bit PNG, 1-bit BMP or PDF files (a .jpg\n"
    "name from an input becomes .png). One line per page says what was measured and\n"
    "done.\n"
    "\n"
    "options:\n"
    "  --gray             write 8-bit gray instead of 1 bit\n"
    "  --border-level L   auto (default), none (no bed), or 1..255: the bed is what\n"
    "                     is darker than L and reached from the edge through it\n"
    "  --cell N           auto (default: about 1/40 of the page's shorter side), none\n"
    "                     (no flattening), or a power of two 4..128: the size in\n"
    "                     pixels of the cells the paper's light is estimated in\n"
    "  --range ANGLE      the skew searched either way (default 15deg)\n"
    "  --min-confidence C  turn only from this confidence on, 0..1000 (default 60)\n"
    "  --no-deskew        measure no skew, turn nothing\n"
    "  --no-orient        leave the page the way up it came\n"
    "  --no-photo         never look for a photo's page on a table (see pixwell page)\n"
    "  --method M         the 1-bit rule: local (default: Otsu's threshold, and\n"
    "                     where the ink is faint also clearly darker than around\n"
    "                     it, so the strokes keep their width), otsu, adaptive,\n"
    "                     threshold or diffusion, as bilevel takes it\n"
    "  --window N         adaptive window, odd, 3..255 (default 61)\n"
    "  --strength K       adaptive strength, 0..1 (default 0.2)\n"
    "  --threshold N      the fixed threshold of --method threshold\n"
    PIXWELL_OUTPUT_OPTIONS_HELP
    "\n"
    "examples:\n"
    "  pixwell clean scan.jpg page.tif\n"
    "  pixwell clean scans/*.png clean/ --jobs 4\n"
    "  pixwell clean book.tif book-gray.tif --gray\n";

// The printed angle can be passed to --angle unchanged, so a new sign convention in either place
// would double the skew instead of removing it. A confidence of 0 comes with an angle of 0, so a
// script that ignores the confidence turns nothing. The 45 degree limit keeps a line direction
// from being mistaken for the one at right angles to it.
const char kSkewHelp[] =
    "usage: pixwell skew IN... [--range A] [--jobs N]\n"
    "\n"
    "Measures the skew of each page: the angle of its text lines, searched within\n"
    "A either way (default 15deg, at most 45deg, so never a quarter turn off), and\n"
    "prints \"ANGLEdeg confidence C\" (with several files or pages, \"FILE: ...\").\n"
    "ANGLE has the sign --angle takes: `pixwell resample IN OUT --angle ANGLEdeg`\n"
    "turns the page straight (positive: lines fall to the right). C runs from 0 to\n"
    "1000; 0 means nothing line-like was found (a photo, a blank page), and the\n"
    "angle is then 0. --deskew (a step of run, an option of resample) turns by the\n"
    "angle when C is at least --min-confidence (default 200).\n"
    "\n"
    "examples:\n"
    "  pixwell skew scan.png\n"
    "  pixwell skew pages/*.tif --range 30deg\n"
    "  pixwell run scan.png straight.png --deskew --min-confidence 500\n";

// TURN is clockwise, the opposite of --angle, where positive is counter-clockwise: a page reported
// as 90 would need --angle -90deg. As with skew, 0 confidence comes with a turn of 0, so a blank
// page is left alone. The 500 is also stated in the run and clean texts; change all three
// together.
const char kOrientHelp[] =
    "usage: pixwell orient IN... [--jobs N]\n"
    "\n"
    "Measures which way up each page of text is and prints \"FILE: TURN confidence C\":\n"
    "TURN is the clockwise turn in degrees (0, 90, 180 or 270) that makes the page\n"
    "upright. C runs from 0 to 1000; 0 means nothing tells (a photo, a blank page,\n"
    "too little text), and TURN is then 0. Latin-script text is assumed. --orient\n"
    "(a step of run) and clean turn the page when C is at least 500.\n"
    "\n"
    "examples:\n"
    "  pixwell orient page.png\n"
    "  pixwell orient feed/*.tif --jobs 4\n"
    "  pixwell run feed.tif upright.tif --orient\n";

// Unlike the commands that write outputs, which need --force to replace a file, the demo replaces
// its own earlier files without asking. The text says so because a folder given as DIR may already
// hold files.
const char kDemoHelp[] =
    "usage: pixwell demo [DIR]\n"
    "\n"
    "Builds a test chart in memory (gradients, fine lines, text-like detail, a\n"
    "black margin, a tilted rectangle) and runs it through the library: load from\n"
    "BMP, resample with rotation, sharpen, measure, trim, gray and 1-bit. Each\n"
    "stage is written as a BMP file into DIR (default demo-out, created if needed;\n"
    "earlier demo files there are replaced), with one line per stage printed.\n"
    "\n"
    "example:\n"
    "  pixwell demo /tmp/pixwell-demo\n";

// The order of rows has no effect on the result, since names are compared for equality and each
// occurs once; if a name were repeated, the first row would win. The name is the word typed on the
// command line, not the function's: runChain is listed as "run". A command with no row here still
// runs, but its help lookup gives null.
const HelpEntry kHelp[] = {
    {"", kToolHelp},     {"info", kInfoHelp},       {"resample", kResampleHelp},
    {"trim", kTrimHelp}, {"sharpen", kSharpenHelp}, {"sharpness", kSharpnessHelp},
    {"gray", kGrayHelp}, {"bilevel", kBilevelHelp}, {"run", kRunHelp},
    {"demo", kDemoHelp}, {"skew", kSkewHelp},       {"clean", kCleanHelp},
    {"orient", kOrientHelp}, {"page", kPageHelp},     {"warp", kWarpHelp},
};

}  // namespace

// The returned pointer refers to a constant array, so the caller may keep it but must not free it.
// Test it for null before printing or building a std::string from it.
const char* helpText(const std::string& command) {
    // A linear scan is enough for a table this small that is searched once per help request.
    for (const HelpEntry& entry : kHelp) {
        // Compares the characters, not the pointers, because the left side is a std::string.
        if (command == entry.command) return entry.text;
    }
    return nullptr;
}

}  // namespace pixwell_cli

/*
 * Walks an input folder and lists the pictures to process, each paired with its path below that
 * folder so that the output tree can mirror it. The walk first gathers regular files, leaving out
 * the output folder; the paths are then sorted, and each file's first 16 bytes decide whether it
 * is listed or gets a skip line. The result holds paths only, and no file stays open.
 */
#include "folders.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "file_errors.h"
#include "formats.h"

namespace pixwell_cli {

namespace {

namespace fs = std::filesystem;

// Whether the file starts as a format this build decodes; false when it
// cannot be opened either (it is then skipped with that reason).
bool readablePicture(const fs::path& path, std::string& reason) {
    std::FILE* stream = std::fopen(path.string().c_str(), "rb");
    if (stream == nullptr) {
        reason = "unreadable";
        return false;
    }
    uint8_t head[16] = {};
    const size_t count = std::fread(head, 1, sizeof head, stream);
    std::fclose(stream);
    const std::optional<FileFormat> format = detectFormat(head, count);
    if (!format || !formatAvailable(*format)) {
        reason = "not a picture file this tool reads";
        return false;
    }
    return true;
}

bool inside(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    // Compares whole path components, so out/a.png is inside out but out-2/a.png is not. The
    // folder itself counts as inside.
    auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

}  // namespace

TreeListing listTree(const std::string& folder, const std::string& output, bool recursive) {
    std::error_code error;
    // weakly_canonical accepts a path whose last parts do not exist yet, so an output folder still
    // to be created can be compared too.
    const fs::path exclude = fs::weakly_canonical(output, error);
    std::vector<fs::path> found;
    fs::recursive_directory_iterator walk(folder, error);
    if (error) fileError(folder, "unreadable folder (" + error.message() + ")");
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error) fileError(folder, "unreadable folder (" + error.message() + ")");
        const fs::path canonical = fs::weakly_canonical(walk->path(), error);
        if (inside(canonical, exclude) || (!recursive && walk->is_directory(error))) {
            // The continue alone would skip only this entry; the walk would still descend into the
            // folder.
            if (walk->is_directory(error)) walk.disable_recursion_pending();
            continue;
        }
        if (walk->is_regular_file(error)) found.push_back(walk->path());
    }
    std::sort(found.begin(), found.end());
    TreeListing listing;
    for (const fs::path& path : found) {
        std::string reason;
        if (!readablePicture(path, reason)) {
            listing.skipped.push_back("skipped " + path.string() + " (" + reason + ")");
            continue;
        }
        listing.files.push_back({path.string(), path.lexically_relative(folder).generic_string()});
    }
    return listing;
}

}  // namespace pixwell_cli

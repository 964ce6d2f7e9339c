// --recursive: the files under an input folder, with the names they get
// under the output folder, which mirrors the input's tree.
#pragma once

#include <string>
#include <vector>

namespace pixwell_cli {

struct TreeFile {
    std::string input;     // the file as found under the folder
    std::string relative;  // its path below the folder, '/'-separated
};

struct TreeListing {
    std::vector<TreeFile> files;
    // One line for each file left out: not a picture this build reads.
    std::vector<std::string> skipped;
};

// Every regular file under `folder` in name order, sub-folders included
// unless `recursive` is false (symbolic links to folders are not
// followed); `output` and what lies under it are left out, so a second run
// does not take its own outputs as inputs. A file is kept when its first
// bytes are a format this build reads.
TreeListing listTree(const std::string& folder, const std::string& output, bool recursive = true);

}  // namespace pixwell_cli

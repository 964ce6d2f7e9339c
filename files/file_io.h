// Whole files in and out. "-" is standard input or output. Outputs that are
// files are written to a temporary file beside their final name and renamed
// into place, so a failed run never leaves a half-written file; an existing
// file is replaced only when asked, and nothing but a regular file (or the
// regular file a symbolic link leads to) is ever replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixwell_cli {

// The library takes a file's length as a signed 32-bit count.
constexpr uint64_t kMaxInputBytes = 0x7FFFFFFFu;

// Reads a file, a device, a pipe or standard input ("-"), never more than
// kMaxInputBytes, and stops early on a stream that does not start like a
// picture file (so /dev/zero is refused at once rather than read for ever).
std::vector<uint8_t> readWholeFile(const std::string& path);

enum class OutputKind {
    Absent,          // nothing there yet: created atomically
    RegularFile,     // replaced atomically (needs --force)
    Special,         // a fifo, a character device, ...: written as it is
    StandardOutput,  // "-"
};

// Where an output's bytes go: for a symbolic link, the file it leads to.
struct OutputTarget {
    std::string name;  // as given, for messages
    std::string path;  // what is written or created
    OutputKind kind = OutputKind::Absent;
    bool force = false;
};

// Decides where an output goes and refuses what may not be written (a
// directory, an existing file without `force`, a block device without
// `force`); called before any work, and again at the end.
OutputTarget resolveOutput(const std::string& path, bool force);

// Writes the finished bytes as resolveOutput decided. Without `force` an
// existing file is never replaced, even one that appeared meanwhile.
void writeOutput(const OutputTarget& target, const std::vector<uint8_t>& bytes);

// The two steps at once.
void checkOutputAllowed(const std::string& path, bool force);
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, bool force);

// An output written in pieces, as a writer of many pages makes it: a
// temporary file beside the target from the start, moved into place by
// finishOutputFile and removed when the object goes without it. A fifo, a
// device or standard output gets its bytes only at the end (from an
// anonymous temporary file), so a failure never leaves half a file there.
struct OutputFile {
    OutputTarget target;
    std::string tempPath;  // empty while nothing is open, and after the move
    int descriptor = -1;   // where the bytes are written
    int slot = -1;         // the signal handler's record of tempPath

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
};

void openOutputFile(OutputFile& file, const OutputTarget& target);
// Closes the descriptor and puts the file in place by the rules of
// writeOutput (the target is decided again).
void finishOutputFile(OutputFile& file);

// A file of scratch bytes beside `path` (a spool of encoded pages), already
// unlinked: it is gone when its descriptor is closed, whatever happens.
int openScratchBeside(const std::string& name, const std::string& path);

// Every byte asked for, retrying short reads and writes.
bool readAllAt(int descriptor, uint64_t offset, uint8_t* target, size_t length);
bool writeAllTo(int descriptor, const uint8_t* bytes, size_t length);

bool isDirectory(const std::string& path);

// For the tool only (a library must not take over a host's signals): on
// SIGINT, SIGTERM or SIGHUP the temporary files being written are removed
// before the process ends as the signal would end it.
void removeTemporariesOnSignals();

// mkdir -p for output folders.
void makeDirectories(const std::string& path);

}  // namespace pixwell_cli

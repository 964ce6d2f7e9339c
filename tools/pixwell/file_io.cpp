/*
 * Reads input files into memory and puts finished outputs in place under their final names. An
 * output passes through fixed steps: a new file is created beside the target, the bytes are
 * written, the file is closed, and only then is it given the target's name. Those steps report
 * failure through errno, so the writer saves errno or its text before cleanup can change it. After
 * a failed write or move the temporary file is removed, and the error names the final path rather
 * than the temporary one.
 */
#include "file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "options.h"

namespace pixwell_cli {

namespace {

// Reads errno as it stands, so call it before any other library call can change the value.
std::string systemReason() {
    return std::strerror(errno);
}

// A new file beside `path`, opened for writing; its name in `tempPath`.
int createTempBeside(const std::string& path, std::string& tempPath) {
#ifdef _WIN32
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = path + ".tmp-" + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        // _O_EXCL makes the open fail on a name already taken, so another run's temporary file is
        // never reused. _O_BINARY keeps newline bytes from being translated, which would corrupt
        // picture data.
        const int descriptor = _open(tempPath.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                     _S_IREAD | _S_IWRITE);
        // Only a taken name is worth another attempt; any other failure would repeat, so it is
        // returned with its errno.
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
#else
    std::string pattern = path + ".tmp-XXXXXX";
    // mkstemp replaces the X's inside the buffer itself, which is why it gets a writable string
    // and the name is copied out afterwards.
    const int descriptor = mkstemp(pattern.data());
    tempPath = pattern;
    if (descriptor >= 0) {
        // mkstemp makes the file private; give it the usual permissions.
        const mode_t mask = umask(0);
        // The mask can be read only by setting it, so the old one is put back at once. With a mask
        // of 022 the file gets 0666 & ~022 = 0644.
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
    }
    return descriptor;
#endif
}

bool writeAll(int descriptor, const std::vector<uint8_t>& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
#ifdef _WIN32
        // _write returns an int, so one call is capped at 1 GiB to keep the count within its
        // range; a larger buffer takes several rounds.
        const int result =
            _write(descriptor, bytes.data() + written,
                   static_cast<unsigned>(std::min<size_t>(bytes.size() - written, 1u << 30)));
#else
        const ssize_t result = write(descriptor, bytes.data() + written, bytes.size() - written);
#endif
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A call may accept fewer bytes than it was given; the next round continues from this
        // offset.
        written += static_cast<size_t>(result);
    }
    return true;
}

int closeFile(int descriptor) {
#ifdef _WIN32
    return _close(descriptor);
#else
    return close(descriptor);
#endif
}

// Moves the finished file into place; false with errno EEXIST when `path`
// exists and may not be replaced.
bool moveIntoPlace(const std::string& tempPath, const std::string& path, bool force) {
#ifdef _WIN32
    if (MoveFileExA(tempPath.c_str(), path.c_str(), force ? MOVEFILE_REPLACE_EXISTING : 0)) {
        return true;
    }
    errno = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST
                                                                                          : EACCES;
    return false;
#else
    // rename replaces an existing target in one step, so a reader sees either the old file or the
    // new one.
    if (force) return rename(tempPath.c_str(), path.c_str()) == 0;
    // link() fails when the name exists, so nothing that appeared meanwhile
    // is overwritten.
    if (link(tempPath.c_str(), path.c_str()) == 0) {
        unlink(tempPath.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // Some file systems have no hard links; fall back to a checked rename.
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        errno = EEXIST;
        return false;
    }
    return rename(tempPath.c_str(), path.c_str()) == 0;
#endif
}

}  // namespace

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        fileError(path, "unreadable (it is a directory)");
    // The library takes a file's length as a signed 32-bit count.
    const uintmax_t length = std::filesystem::file_size(path, error);
    if (!error && length > 0x7FFFFFFFu) fileError(path, "too large (2 GiB or more)");
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) fileError(path, "unreadable (" + systemReason() + ")");
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
    // and it must be asked before fclose.
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) fileError(path, "unreadable (read error)");
    return bytes;
}

void checkOutputAllowed(const std::string& path, bool force) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) fileError(path, "is a directory");
    if (!force && std::filesystem::exists(status)) {
        fileError(path, "already exists (use --force to overwrite it)");
    }
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, bool force) {
    std::string tempPath;
    const int descriptor = createTempBeside(path, tempPath);
    if (descriptor < 0) fileError(path, "cannot be written (" + systemReason() + ")");
    const bool written = writeAll(descriptor, bytes);
    const int savedErrno = errno;
    // The close comes first in the condition so that it runs even after a failed write. It can
    // also report a write error of its own, and then its errno is the one to show.
    if (closeFile(descriptor) != 0 || !written) {
        errno = written ? errno : savedErrno;
        const std::string reason = systemReason();
        std::remove(tempPath.c_str());
        fileError(path, "cannot be written (" + reason + ")");
    }
    if (!moveIntoPlace(tempPath, path, force)) {
        const bool exists = errno == EEXIST;
        const std::string reason = systemReason();
        std::remove(tempPath.c_str());
        fileError(path, exists ? "already exists (use --force to overwrite it)"
                               : "cannot be written (" + reason + ")");
    }
}

void makeDirectories(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) fileError(path, "cannot create the directory (" + error.message() + ")");
    if (!std::filesystem::is_directory(path, error)) fileError(path, "is not a directory");
}

}  // namespace pixwell_cli

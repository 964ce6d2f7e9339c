#include "file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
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
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "file_errors.h"

namespace pixwell_cli {

namespace {

std::string systemReason() {
    return std::strerror(errno);
}

bool isStandardStream(const std::string& path) {
    return path == "-";
}

// The first bytes of the picture files the tool knows. A stream that starts
// otherwise is not read past its first chunk.
bool startsLikeAPicture(const std::vector<uint8_t>& bytes) {
    static const char* const kSignatures[] = {"BM", "\x89PNG", "II*", "MM", "\xFF\xD8\xFF"};
    for (const char* signature : kSignatures) {
        const size_t length = std::strlen(signature);
        if (bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> readStream(const std::string& path, std::FILE* stream, uint64_t sizeHint) {
    std::vector<uint8_t> bytes;
    if (sizeHint > 0 && sizeHint <= kMaxInputBytes) bytes.reserve(static_cast<size_t>(sizeHint));
    const bool regular = sizeHint > 0;
    constexpr size_t kChunk = size_t{1} << 16;
    size_t count = 0;
    do {
        const size_t start = bytes.size();
        bytes.resize(start + kChunk);
        count = std::fread(bytes.data() + start, 1, kChunk, stream);
        bytes.resize(start + count);
        if (bytes.size() > kMaxInputBytes) fileError(path, "too large (2 GiB or more)", PIXWELL_FILES_E_TOO_LARGE);
        if (!regular && start == 0 && count > 0 && !startsLikeAPicture(bytes)) break;
    } while (count > 0);
    if (std::ferror(stream) != 0) fileError(path, "unreadable (read error)");
    return bytes;
}

#ifndef _WIN32

// The name a symbolic link leads to, relative names taken from the link's
// folder; the path itself when it is not a link.
std::string linkTarget(const std::string& path) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (length < 0) return path;
    std::string target(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (target[0] != '/' && slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    return target;
}

// Follows a chain of symbolic links to the name that is not one (which
// need not exist: a dangling link's target is created).
std::string finalName(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        current = linkTarget(current);
    }
    fileError(path, "cannot be written (too many levels of symbolic links)", PIXWELL_FILES_E_WRITE);
}

#endif

// The temporary files being written, for the signal handler: fixed slots
// of plain characters, as a handler may only read memory and call unlink.
constexpr int kTemporarySlots = 128;
constexpr size_t kTemporaryPathLength = 4096;
struct TemporarySlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a path
    char path[kTemporaryPathLength];
};
TemporarySlot temporaries[kTemporarySlots];

int rememberTemporary(const std::string& path) {
    if (path.size() >= kTemporaryPathLength) return -1;
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        int expected = 0;
        if (!temporaries[slot].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(temporaries[slot].path, path.c_str(), path.size() + 1);
        temporaries[slot].state.store(2);
        return slot;
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0) temporaries[slot].state.store(0);
}

#ifndef _WIN32
extern "C" void removeTemporariesAndStop(int signalNumber) {
    for (TemporarySlot& slot : temporaries) {
        if (slot.state.load() == 2) unlink(slot.path);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}
#endif

// A new file beside `path` with a short name of its own (a name as long as
// the system allows must still get a temporary neighbor), opened for
// writing; its name in `tempPath`.
int createTempBeside(const std::string& path, std::string& tempPath) {
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
#ifdef _WIN32
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + ".pixwell-" + std::to_string(_getpid()) + "-" +
                   std::to_string(GetCurrentThreadId()) + "-" + std::to_string(attempt);
        const int descriptor = _open(tempPath.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                     _S_IREAD | _S_IWRITE);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
#else
    std::string pattern = folder + ".pixwell-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    tempPath = pattern;
    return descriptor;
#endif
}

// The permissions a new file gets, or those of the file being replaced.
void setPermissions(int descriptor, const OutputTarget& target) {
#ifdef _WIN32
    (void)descriptor;
    (void)target;
#else
    struct stat info {};
    if (target.kind == OutputKind::RegularFile && stat(target.path.c_str(), &info) == 0) {
        fchmod(descriptor, info.st_mode & 07777);
        return;
    }
    // mkstemp makes the file private; give it the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
#endif
}

bool writeAll(int descriptor, const uint8_t* bytes, size_t length) {
    size_t written = 0;
    while (written < length) {
#ifdef _WIN32
        const int result =
            _write(descriptor, bytes + written,
                   static_cast<unsigned>(std::min<size_t>(length - written, 1u << 30)));
#else
        const ssize_t result = write(descriptor, bytes + written, length - written);
#endif
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(result);
    }
    return true;
}

bool writeAll(int descriptor, const std::vector<uint8_t>& bytes) {
    return writeAll(descriptor, bytes.data(), bytes.size());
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
bool moveIntoPlace(const std::string& tempPath, const std::string& path, bool replace) {
#ifdef _WIN32
    if (MoveFileExA(tempPath.c_str(), path.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        return true;
    }
    errno = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST
                                                                                          : EACCES;
    return false;
#else
    if (replace) return rename(tempPath.c_str(), path.c_str()) == 0;
    // link() fails when the name exists, so nothing that appeared meanwhile
    // is overwritten.
    if (link(tempPath.c_str(), path.c_str()) == 0) {
        unlink(tempPath.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // Some file systems have no hard links; fall back to a checked rename.
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(tempPath.c_str(), path.c_str()) == 0;
#endif
}

[[noreturn]] void alreadyExists(const std::string& name) {
    fileError(name, "already exists (use --force to overwrite it)", PIXWELL_FILES_E_EXISTS);
}

struct RememberedTemporary {
    int slot = -1;
    ~RememberedTemporary() { forgetTemporary(slot); }
};

// A new temporary file beside target.path, remembered for the signal
// handler, with the permissions the output will have.
int createRememberedTemp(const OutputTarget& target, std::string& tempPath, int& slot) {
#ifndef _WIN32
    // Signals wait while the name is made and remembered, so none finds a
    // file it does not know.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
#endif
    const int descriptor = createTempBeside(target.path, tempPath);
    if (descriptor >= 0) slot = rememberTemporary(tempPath);
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
    if (descriptor < 0) {
        fileError(target.name, "cannot be written (" + systemReason() + ")", PIXWELL_FILES_E_WRITE);
    }
    setPermissions(descriptor, target);
    return descriptor;
}

// Closes the finished temporary file and renames it into place; removes it
// on any failure.
void placeTemporary(const OutputTarget& target, const std::string& tempPath, int descriptor,
                    bool written) {
    const int savedErrno = errno;
    if (closeFile(descriptor) != 0 || !written) {
        errno = written ? errno : savedErrno;
        const std::string reason = systemReason();
        std::remove(tempPath.c_str());
        fileError(target.name, "cannot be written (" + reason + ")", PIXWELL_FILES_E_WRITE);
    }
    if (!moveIntoPlace(tempPath, target.path, target.kind == OutputKind::RegularFile)) {
        const bool exists = errno == EEXIST;
        const std::string reason = systemReason();
        std::remove(tempPath.c_str());
        if (exists) alreadyExists(target.name);
        fileError(target.name, "cannot be written (" + reason + ")", PIXWELL_FILES_E_WRITE);
    }
}

void writeAtomically(const OutputTarget& target, const std::vector<uint8_t>& bytes) {
    std::string tempPath;
    RememberedTemporary remembered;
    const int descriptor = createRememberedTemp(target, tempPath, remembered.slot);
    placeTemporary(target, tempPath, descriptor, writeAll(descriptor, bytes));
}

int openDirect(const OutputTarget& target) {
#ifdef _WIN32
    const int descriptor =
        target.kind == OutputKind::StandardOutput ? _fileno(stdout)
                                                  : _open(target.path.c_str(), _O_WRONLY | _O_BINARY);
    if (target.kind == OutputKind::StandardOutput) _setmode(descriptor, _O_BINARY);
#else
    const int descriptor = target.kind == OutputKind::StandardOutput
                               ? STDOUT_FILENO
                               : open(target.path.c_str(), O_WRONLY | O_NOCTTY);
#endif
    if (descriptor < 0) fileError(target.name, "cannot be written (" + systemReason() + ")", PIXWELL_FILES_E_WRITE);
    if (target.kind == OutputKind::StandardOutput) std::fflush(stdout);
    return descriptor;
}

void writeDirectly(const OutputTarget& target, const std::vector<uint8_t>& bytes) {
    const int descriptor = openDirect(target);
    const bool written = writeAll(descriptor, bytes);
    const std::string reason = systemReason();
    if (target.kind != OutputKind::StandardOutput) closeFile(descriptor);
    if (!written) fileError(target.name, "cannot be written (" + reason + ")", PIXWELL_FILES_E_WRITE);
}

// The bytes of an anonymous temporary file copied to a fifo, a device or
// standard output, a piece at a time.
bool copyAll(int source, int destination) {
    std::vector<uint8_t> piece(size_t{1} << 20);
    uint64_t offset = 0;
    for (;;) {
#ifdef _WIN32
        if (_lseeki64(source, int64_t(offset), SEEK_SET) < 0) return false;
        const int count = _read(source, piece.data(), unsigned(piece.size()));
#else
        const ssize_t count = pread(source, piece.data(), piece.size(), off_t(offset));
#endif
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return count == 0;
        offset += uint64_t(count);
        if (!writeAll(destination, piece.data(), size_t(count))) return false;
    }
}

void copyDirectly(const OutputTarget& target, int source) {
    const int descriptor = openDirect(target);
    const bool written = copyAll(source, descriptor);
    const std::string reason = systemReason();
    if (target.kind != OutputKind::StandardOutput) closeFile(descriptor);
    if (!written) fileError(target.name, "cannot be written (" + reason + ")", PIXWELL_FILES_E_WRITE);
}

}  // namespace

std::vector<uint8_t> readWholeFile(const std::string& path) {
    if (isStandardStream(path)) {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        return readStream("standard input", stdin, 0);
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) fileError(path, "unreadable (it is a directory)");
    uint64_t sizeHint = 0;
    if (std::filesystem::is_regular_file(status)) {
        const uintmax_t length = std::filesystem::file_size(path, error);
        if (!error && length > kMaxInputBytes) fileError(path, "too large (2 GiB or more)", PIXWELL_FILES_E_TOO_LARGE);
        // An empty regular file reads as one; 0 stands for "a stream".
        sizeHint = error ? 0 : std::max<uintmax_t>(length, 1);
    }
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) fileError(path, "unreadable (" + systemReason() + ")");
    struct Closer {
        std::FILE* stream;
        ~Closer() { std::fclose(stream); }
    } closer{stream};
    return readStream(path, stream, sizeHint);
}

OutputTarget resolveOutput(const std::string& path, bool force) {
    OutputTarget target{path, path, OutputKind::Absent, force};
    if (isStandardStream(path)) {
        target.kind = OutputKind::StandardOutput;
        return target;
    }
#ifdef _WIN32
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) fileError(path, "is a directory", PIXWELL_FILES_E_WRITE);
    if (std::filesystem::is_regular_file(status)) {
        if (!force) alreadyExists(path);
        target.kind = OutputKind::RegularFile;
    } else if (std::filesystem::exists(status)) {
        target.kind = OutputKind::Special;
    }
#else
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) fileError(path, "cannot be written (" + systemReason() + ")", PIXWELL_FILES_E_WRITE);
        // Nothing there, or a link that leads nowhere yet: its target is
        // what gets created.
        target.path = finalName(path);
        return target;
    }
    if (S_ISDIR(info.st_mode)) fileError(path, "is a directory", PIXWELL_FILES_E_WRITE);
    if (S_ISREG(info.st_mode)) {
        if (!force) alreadyExists(path);
        // Replaced beside the file itself, so a link keeps leading to it.
        target.path = finalName(path);
        target.kind = OutputKind::RegularFile;
    } else if (S_ISBLK(info.st_mode) && !force) {
        fileError(path, "is a block device (use --force to write to it)", PIXWELL_FILES_E_WRITE);
    } else {
        // Opened by its own name: /dev/stdout and friends are links that
        // only the system can follow.
        target.kind = OutputKind::Special;
    }
#endif
    return target;
}

void writeOutput(const OutputTarget& target, const std::vector<uint8_t>& bytes) {
    // The state may have changed while the tool worked; decide again.
    const OutputTarget now = resolveOutput(target.name, target.force);
    if (now.kind == OutputKind::Absent || now.kind == OutputKind::RegularFile) {
        writeAtomically(now, bytes);
    } else {
        writeDirectly(now, bytes);
    }
}

void checkOutputAllowed(const std::string& path, bool force) {
    resolveOutput(path, force);
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, bool force) {
    writeOutput(resolveOutput(path, force), bytes);
}

void removeTemporariesOnSignals() {
#ifndef _WIN32
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller ignores (nohup) stays ignored.
        struct sigaction previous {};
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndStop;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
#endif
}

OutputFile::~OutputFile() {
    if (descriptor >= 0) closeFile(descriptor);
    if (!tempPath.empty()) std::remove(tempPath.c_str());
    forgetTemporary(slot);
}

void openOutputFile(OutputFile& file, const OutputTarget& target) {
    file.target = target;
    if (target.kind == OutputKind::Absent || target.kind == OutputKind::RegularFile) {
        file.descriptor = createRememberedTemp(target, file.tempPath, file.slot);
        return;
    }
    std::FILE* anonymous = std::tmpfile();
    if (anonymous != nullptr) {
#ifdef _WIN32
        file.descriptor = _dup(_fileno(anonymous));
#else
        file.descriptor = dup(fileno(anonymous));
#endif
        std::fclose(anonymous);
    }
    if (file.descriptor < 0) {
        fileError(target.name, "cannot be written (no temporary file: " + systemReason() + ")",
                  PIXWELL_FILES_E_WRITE);
    }
}

void finishOutputFile(OutputFile& file) {
    // The state may have changed while the pages were made; decide again.
    const OutputTarget now = resolveOutput(file.target.name, file.target.force);
    const bool atomic = now.kind == OutputKind::Absent || now.kind == OutputKind::RegularFile;
    if (!file.tempPath.empty() && atomic) {
        const int descriptor = file.descriptor;
        const std::string tempPath = file.tempPath;
        file.descriptor = -1;
        file.tempPath.clear();
        placeTemporary(now, tempPath, descriptor, true);
        return;
    }
    if (!atomic) {
        copyDirectly(now, file.descriptor);
        return;
    }
    // Was a fifo or a device and is now a plain name: written atomically.
    std::string tempPath;
    RememberedTemporary remembered;
    const int descriptor = createRememberedTemp(now, tempPath, remembered.slot);
    placeTemporary(now, tempPath, descriptor, copyAll(file.descriptor, descriptor));
}

int openScratchBeside(const std::string& name, const std::string& path) {
    std::string scratchPath;
    int descriptor = createTempBeside(path, scratchPath);
    if (descriptor < 0) {
        // A folder that takes no new file (a device's): the system's.
        std::FILE* anonymous = std::tmpfile();
        if (anonymous != nullptr) {
#ifdef _WIN32
            descriptor = _dup(_fileno(anonymous));
#else
            descriptor = dup(fileno(anonymous));
#endif
            std::fclose(anonymous);
        }
        if (descriptor < 0) {
            fileError(name, "cannot be written (no temporary file: " + systemReason() + ")",
                      PIXWELL_FILES_E_WRITE);
        }
        return descriptor;
    }
#ifndef _WIN32
    unlink(scratchPath.c_str());
#endif
    return descriptor;
}

bool readAllAt(int descriptor, uint64_t offset, uint8_t* target, size_t length) {
    size_t done = 0;
    while (done < length) {
#ifdef _WIN32
        if (_lseeki64(descriptor, int64_t(offset + done), SEEK_SET) < 0) return false;
        const int count = _read(descriptor, target + done,
                                unsigned(std::min<size_t>(length - done, 1u << 30)));
#else
        const ssize_t count = pread(descriptor, target + done, length - done, off_t(offset + done));
#endif
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += size_t(count);
    }
    return true;
}

bool writeAllTo(int descriptor, const uint8_t* bytes, size_t length) {
    return writeAll(descriptor, bytes, length);
}

bool isDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

void makeDirectories(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) fileError(path, "cannot create the directory (" + error.message() + ")", PIXWELL_FILES_E_WRITE);
    if (!std::filesystem::is_directory(path, error)) fileError(path, "is not a directory", PIXWELL_FILES_E_WRITE);
}

}  // namespace pixwell_cli

// How every tool writes its outputs, so that none loses a user's file:
// - an output that is one of the run's inputs is refused (same device and inode);
// - a symbolic link is written through: the file it names is replaced and the link stays;
// - a regular file is written beside the target and renamed into place only when complete;
// - a device or a pipe is written directly (writers that must seek refuse it instead);
// - Ctrl-C (SIGINT) or SIGTERM stops the tool at once: the temporaries in progress are
//   removed, helper programs are stopped, and the exit status is 128 plus the signal;
// - standard output is flushed and checked at exit: a failed write is reported as
//   "TOOL: write error" with status 1;
// - folders for outputs are made with their parents where a tool's help says so.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <climits>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "vantel/vantel.h"

namespace tool {

// ---- Temporaries and helpers that a signal must not leave behind ----

namespace detail {

// Fixed storage that the signal handler reads without allocating.
const int kTempSlots = 16, kChildSlots = 4;
const size_t kPathMax = 4096;
struct TempSlot {
    volatile sig_atomic_t used;
    char path[kPathMax];
};
inline TempSlot* tempSlots() {
    static TempSlot slots[kTempSlots];
    return slots;
}
inline volatile long* childSlots() {
    static volatile long pids[kChildSlots];
    return pids;
}

extern "C" inline void onStopSignal(int sig) {
#ifdef _WIN32
    for (int i = 0; i < kTempSlots; i++)
        if (tempSlots()[i].used) remove(tempSlots()[i].path);
#else
    for (int i = 0; i < kTempSlots; i++)
        if (tempSlots()[i].used) unlink(tempSlots()[i].path);
    for (int i = 0; i < kChildSlots; i++)
        if (childSlots()[i] > 0) kill((pid_t)childSlots()[i], SIGTERM);
#endif
    _exit(128 + sig);
}

// Keeps SIGINT and SIGTERM waiting while a temporary is made or put in place, so that the
// handler sees every temporary that exists and none that has become the user's file.
class SignalHold {
  public:
#ifdef _WIN32
    SignalHold() {}
#else
    SignalHold() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalHold() {
        sigprocmask(SIG_SETMASK, &old_, nullptr);
    }

  private:
    sigset_t old_;
#endif
};

inline void watchTemp(const std::string& path) {
    if (path.size() >= kPathMax) return;
    for (int i = 0; i < kTempSlots; i++) {
        TempSlot& s = tempSlots()[i];
        if (s.used) continue;
        memcpy(s.path, path.c_str(), path.size() + 1);
        s.used = 1;
        return;
    }
}

inline void forgetTemp(const std::string& path) {
    for (int i = 0; i < kTempSlots; i++) {
        TempSlot& s = tempSlots()[i];
        if (s.used && path == s.path) s.used = 0;
    }
}

} // namespace detail

// From here on SIGINT and SIGTERM end the tool cleanly. Libraries that install their own
// handlers (SDL's video start) take them over, so such tools call this again after them.
inline void stopCleanlyOnSignals() {
#ifdef _WIN32
    signal(SIGINT, detail::onStopSignal);
    signal(SIGTERM, detail::onStopSignal);
#else
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = detail::onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
#endif
}

// A helper program that a signal stops with the tool.
inline void watchChild(long pid) {
    for (int i = 0; i < detail::kChildSlots; i++) {
        if (detail::childSlots()[i] == 0) {
            detail::childSlots()[i] = pid;
            return;
        }
    }
}

inline void forgetChild(long pid) {
    for (int i = 0; i < detail::kChildSlots; i++)
        if (detail::childSlots()[i] == pid) detail::childSlots()[i] = 0;
}

// Removes a temporary made by makeTempBeside that is no longer wanted.
inline void removeTemp(const std::string& temp) {
    detail::SignalHold hold;
    remove(temp.c_str());
    detail::forgetTemp(temp);
}

// ---- Standard output ----

inline bool& stdoutFailureReported() {
    static bool reported = false;
    return reported;
}

// At exit: what standard output could not take is a failure of the run.
inline void checkStdoutAtExit() {
    if (!stdoutFailureReported()) vtCheckStdoutAtExit();
}

// ---- Inputs and targets ----

// Whether the two paths name the same existing file: the same device and inode, or on
// Windows the same volume and file index.
inline bool sameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
    auto id = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE h =
            CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        BOOL ok = GetFileInformationByHandle(h, info);
        CloseHandle(h);
        return ok != 0;
    };
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return id(a, &ia) && id(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
#else
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
#endif
}

inline std::vector<std::string>& inputs() {
    static std::vector<std::string> list;
    return list;
}

// A file the run reads: no output may be written onto it.
inline void noteInput(const std::string& path) {
    inputs().push_back(path);
}

// Why target must not be written because it is an input, or "".
inline std::string inputClash(const std::string& target) {
    for (const std::string& in : inputs())
        if (sameFile(target, in)) return "is an input of this run; not overwritten";
    return "";
}

// The file that output meant for target replaces: a symbolic link is followed to the file
// it names, so that the link stays. special tells that it exists and is neither a regular
// file nor a folder (a device, a pipe). Returns "" or why target cannot be written.
inline std::string resolveTarget(const std::string& target, std::string* real, bool* special) {
    *real = target;
    *special = false;
    struct stat st;
#ifdef _WIN32
    if (stat(target.c_str(), &st) != 0) return "";
#else
    if (lstat(target.c_str(), &st) != 0) return ""; // a new file; a missing folder shows later
    if (S_ISLNK(st.st_mode)) {
        char* named = realpath(target.c_str(), nullptr);
        if (!named || stat(named, &st) != 0) {
            free(named);
            return "is a symbolic link to nothing; not replaced";
        }
        *real = named;
        free(named);
    }
#endif
    if (S_ISDIR(st.st_mode)) return strerror(EISDIR);
    *special = !S_ISREG(st.st_mode);
    return inputClash(*real);
}

// Makes an empty temporary file beside target (same folder, so that a rename can put it
// in place), its name ending in suffix, and stores the name; returns 0 or the errno. A
// signal removes it until replaceWith or removeTemp.
inline int makeTempBeside(const std::string& target, std::string* name,
                          const std::string& suffix = "") {
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    detail::SignalHold hold;
#ifdef _WIN32
    *name = target + ".part" + std::to_string(_getpid()) + suffix;
    FILE* f = fopen(name->c_str(), "wb");
    if (!f) return errno;
    fclose(f);
#else
    *name = target + ".XXXXXX" + suffix;
    int fd = mkstemps(&(*name)[0], (int)suffix.size());
    if (fd < 0) return errno;
    // A replaced file keeps its permissions; a new one gets the usual ones.
    mode_t mask = umask(022);
    umask(mask);
    fchmod(fd, exists ? (st.st_mode & 07777) : (0644 & ~mask));
    close(fd);
#endif
    detail::watchTemp(*name);
    return 0;
}

// Puts a complete temporary file in the target's place; returns 0 or the errno.
inline int replaceWith(const std::string& temp, const std::string& target) {
    detail::SignalHold hold;
#ifdef _WIN32
    remove(target.c_str()); // Windows renames only onto a free name
#endif
    if (rename(temp.c_str(), target.c_str()) != 0) return errno;
    detail::forgetTemp(temp);
    return 0;
}

// For writers that make the whole file themselves (and seek in it): the temporary to write
// and the file to replace with it, by replaceWith(temp, real). A device or a pipe cannot be
// written so and is refused. Returns "" or why not.
inline std::string prepareReplacement(const std::string& target, std::string* real,
                                      std::string* temp) {
    bool special = false;
    std::string why = resolveTarget(target, real, &special);
    if (!why.empty()) return why;
    if (special) return "is not a regular file; not replaced";
    int err = makeTempBeside(*real, temp);
    return err ? strerror(err) : "";
}

// Makes the folder and any missing parents; returns 0 or the errno.
inline int makeFolders(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    size_t end = path.find_last_of("/\\");
    while (end != std::string::npos && end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\'))
        end--;
    if (end != std::string::npos && end > 0) {
        int err = makeFolders(path.substr(0, end));
        if (err) return err;
    }
#ifdef _WIN32
    int made = _mkdir(path.c_str());
#else
    int made = mkdir(path.c_str(), 0777);
#endif
    if (made == 0 || (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return 0;
    return errno;
}

// An output file that replaces the target only when it is complete: written to a temporary
// file beside it and renamed into place. "-" is standard output; an existing target that is
// not a regular file (a device, a pipe) is written directly, as nothing can be kept of it.
class Output {
  public:
    ~Output() { discard(); }

    // False with error() set when the file cannot be opened.
    bool open(const std::string& target) {
        if (target == "-") {
#ifdef _WIN32
            _setmode(_fileno(stdout), _O_BINARY);
#endif
            file_ = stdout;
            return true;
        }
        bool special = false;
        std::string why = resolveTarget(target, &target_, &special);
        if (!why.empty()) {
            error_ = why;
            return false;
        }
        if (special) {
            file_ = fopen(target_.c_str(), "wb");
            return file_ ? true : setError(errno);
        }
        int err = makeTempBeside(target_, &temp_);
        if (err) {
            temp_.clear();
            return setError(err);
        }
        file_ = fopen(temp_.c_str(), "wb");
        if (!file_) {
            err = errno;
            discard();
            return setError(err);
        }
        return true;
    }

    FILE* file() const {
        return file_;
    }

    // Whether the writer may go back and complete a header.
    bool seekable() const {
        struct stat st;
        return file_ && fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) &&
               fseek(file_, 0, SEEK_CUR) == 0;
    }

    bool write(const void* data, size_t size) {
        if (size == 0 || fwrite(data, size, 1, file_) == 1) return true;
        return setError(errno);
    }

    // Notes a failed write made through file() directly.
    bool failed(int err) {
        return setError(err);
    }

    // Flushes and puts the file in place; on failure nothing of it is left.
    bool commit() {
        if (!file_) return false;
        FILE* f = file_;
        file_ = nullptr;
        bool ok = fflush(f) == 0 || setError(errno);
        if (ferror(f) && error_.empty()) setError(EIO);
        if (f == stdout) {
            // The caller reports this failure; the check at exit need not repeat it.
            if (!ok || !error_.empty()) stdoutFailureReported() = true;
            return ok && error_.empty();
        }
        if (fclose(f) != 0 && ok) ok = setError(errno);
        if (!error_.empty()) ok = false;
        if (ok && !temp_.empty()) {
            int err = replaceWith(temp_, target_);
            if (err) ok = setError(err);
        }
        if (!ok) removePartial();
        temp_.clear();
        return ok;
    }

    // Drops what was written.
    void discard() {
        if (file_ && file_ != stdout) fclose(file_);
        file_ = nullptr;
        removePartial();
        temp_.clear();
    }

    const std::string& error() const {
        return error_;
    }

  private:
    bool setError(int err) {
        if (error_.empty()) error_ = strerror(err ? err : EIO);
        return false;
    }
    void removePartial() {
        if (!temp_.empty()) removeTemp(temp_);
    }

    FILE* file_ = nullptr;
    std::string target_, temp_, error_;
};

} // namespace tool

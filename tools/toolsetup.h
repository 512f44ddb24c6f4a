// The set-up every command-line tool shares, so that all of them parse, report and fail
// alike: name and version, --help and --version, usage errors ("Try 'TOOL --help'.",
// status 2), "--name value" as well as "--name=value", the sound library's reports turned
// into one "TOOL: FILE: reason" line (the detailed form only with -v), checks that an output
// is not an input, and outputs written beside the target and renamed into place.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "vantel/vantel.h"
#include "vtversion.h"

enum { TOOL_OK = 0, TOOL_FAILED = 1, TOOL_USAGE = 2 };

namespace tool {

// What the library reported since the last clearReport(), and the input it was about.
struct ReportState {
    std::string firstError;
    std::string subject;
};

inline ReportState& reports() {
    static ReportState state;
    return state;
}

inline std::string formatVA(const char* fmt, va_list ap) {
    char buf[1024];
    vsnprintf(buf, sizeof buf, fmt, ap);
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

inline void printDetailed(char kind, int code, const char* file, int line, const std::string& m) {
    fprintf(stderr, "QVX[%s:%i]%c(%i): %s\n", file ? file : "", line, kind, code, m.c_str());
}

// Errors are kept for the tool's own line; the detailed form is shown only with -v.
inline int onLibraryError(int code, const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string m = formatVA(fmt, ap);
    va_end(ap);
    if (vtVerbosity > 0) printDetailed('E', code, file, line, m);
    if (reports().firstError.empty()) reports().firstError = m;
    return (int)m.size();
}

// A repaired defect still concerns the user: one line naming the input.
inline int onLibraryWarning(int code, const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string m = formatVA(fmt, ap);
    va_end(ap);
    if (vtVerbosity > 0)
        printDetailed('W', code, file, line, m);
    else
        fprintf(stderr, "%s: %s: warning: %s\n", vtProgName, reports().subject.c_str(), m.c_str());
    return (int)m.size();
}

inline void installReportHooks() {
    qvxInit();
    qvxErrorFunc = onLibraryError;
    qvxWarningFunc = onLibraryWarning;
}

// The input the next library reports are about.
inline void setSubject(const std::string& path) {
    reports().subject = path;
    reports().firstError.clear();
}

// What to tell the user about a failed library call: its own report, else the code's text.
inline std::string failureReason(int rc) {
    if (!reports().firstError.empty()) return reports().firstError;
    return vtErrorStr(rc);
}

inline void init(const char* name, const char* fullName) {
    vtInitProg(name, fullName, VT_VERSION, nullptr, nullptr);
    installReportHooks();
}

inline int printVersion() {
    printf("%s %s\n", vtProgName, vtProgVersion);
    return TOOL_OK;
}

// One line saying what is wrong (nothing when the option parser has said it already) and
// where to look; the status for a usage error.
inline int usageError(const char* fmt = nullptr, ...) VT_PRINTF(1, 2);
inline int usageError(const char* fmt, ...) {
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::string m = formatVA(fmt, ap);
        va_end(ap);
        fprintf(stderr, "%s: %s\n", vtProgName, m.c_str());
    }
    fprintf(stderr, "Try '%s --help'.\n", vtProgName);
    return TOOL_USAGE;
}

// "TOOL: FILE: reason" on standard error; the status for a failure of the work.
inline int fail(const std::string& file, const std::string& reason) {
    fprintf(stderr, "%s: %s: %s\n", vtProgName, file.c_str(), reason.c_str());
    return TOOL_FAILED;
}

// The arguments with "--name value" joined into "--name=value" for the options of the
// table that take a value, and "-?" read as "-h". The engine's parser takes long option
// values only after '='; what people type is either.
class Args {
  public:
    Args(int argc, char** argv, const KWOptArg* opts, int nopts) {
        bool ended = false;
        for (int i = 0; i < argc; i++) {
            std::string a = argv[i];
            if (i > 0 && !ended) {
                if (a == "--") ended = true;
                if (a == "-?") a = "-h";
                for (int k = 0; k < nopts && i + 1 < argc; k++) {
                    if ((opts[k].flags & 3) == KWOPT_HAS_ARG && opts[k].optLong &&
                        a == std::string("--") + opts[k].optLong) {
                        a += std::string("=") + argv[++i];
                        break;
                    }
                }
            }
            store_.push_back(a);
        }
        for (std::string& s : store_) ptrs_.push_back(&s[0]);
        ptrs_.push_back(nullptr);
    }
    int argc() const { return (int)store_.size(); }
    char** argv() { return ptrs_.data(); }

  private:
    std::vector<std::string> store_;
    std::vector<char*> ptrs_;
};

// Why path cannot be read as an input file (the system's words), or "" when it can.
inline std::string inputProblem(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return strerror(errno);
    if (S_ISDIR(st.st_mode)) return strerror(EISDIR);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return strerror(errno);
    fclose(f);
    return "";
}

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

// Makes an empty temporary file beside target (same folder, so that a rename can put it
// in place), its name ending in suffix, and stores the name; returns 0 or the errno.
inline int makeTempBeside(const std::string& target, std::string* name,
                          const std::string& suffix = "") {
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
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
    return 0;
}

// Puts a complete temporary file in the target's place; returns 0 or the errno.
inline int replaceWith(const std::string& temp, const std::string& target) {
#ifdef _WIN32
    remove(target.c_str()); // Windows renames only onto a free name
#endif
    return rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// An output file that replaces the target only when it is complete: written to a temporary
// file beside it and renamed into place. "-" is standard output; an existing target that is
// not a regular file (a device, a pipe) is written directly, as nothing can be kept of it.
class Output {
  public:
    ~Output() { discard(); }

    // False with error() set when the file cannot be opened.
    bool open(const std::string& target) {
        target_ = target;
        if (target == "-") {
#ifdef _WIN32
            _setmode(_fileno(stdout), _O_BINARY);
#endif
            file_ = stdout;
            return true;
        }
        struct stat st;
        if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            if (S_ISDIR(st.st_mode)) return setError(EISDIR);
            file_ = fopen(target.c_str(), "wb");
            return file_ ? true : setError(errno);
        }
        int err = makeTempBeside(target, &temp_);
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
        if (f == stdout) return ok && error_.empty();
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
        if (!temp_.empty()) remove(temp_.c_str());
    }

    FILE* file_ = nullptr;
    std::string target_, temp_, error_;
};

} // namespace tool

// The set-up every command-line tool shares, so that all of them parse, report and fail
// alike: name and version, --help and --version, usage errors ("Try 'TOOL --help'.",
// status 2), "--name value" as well as "--name=value", the sound library's reports turned
// into one "TOOL: FILE: reason" line (the detailed form only with -v), checks that an output
// is not an input, and outputs written safely (tools/safeoutput.h).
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
#include "tools/safeoutput.h"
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
    atexit(checkStdoutAtExit);
    stopCleanlyOnSignals();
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

} // namespace tool

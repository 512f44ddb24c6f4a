/*
 * Holds the program's identity texts and verbosity, and routes every message either to standard
 * error or, when the calling thread has set a capture string, into that string. vtError adds the
 * program-name prefix, vtMsg checks the verbosity and then does the same, and vtPrint checks the
 * verbosity but adds no prefix. All of them end in these same two destinations.
 */
#include "vantel/vtmsg.h"

#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

const char* vtProgName = "";
const char* vtProgFullName = "";
const char* vtProgVersion = "";
const char* vtProgAuthor = "";
const char* vtProgLicense = "";
int vtVerbosity = 0;

void vtInitProg(const char* name, const char* fullName, const char* version, const char* author,
                const char* license) {
    vtProgName = name;
    vtProgFullName = fullName;
    vtProgVersion = version;
    vtProgAuthor = author ? author : "";
    vtProgLicense = license ? license : "";
}

void vtPrintBanner(FILE* out, const char* name, const char* usage) {
    fprintf(out, "\n%s v%s (%s)\n%s\n%s\nUsage: %s %s\n", vtProgName, vtProgVersion, vtProgFullName,
            vtProgAuthor, vtProgLicense, name, usage);
}

namespace {

// The sink is per thread, so one worker's capture never takes another thread's messages.
thread_local std::string* captureSink = nullptr;

// Formats into a 256-byte stack buffer first. When vsnprintf reports a longer result, it formats
// again into n + 1 bytes from the copy taken beforehand, because the first pass consumed ap. A
// negative n appends nothing.
void appendVA(std::string* sink, const char* fmt, va_list ap) {
    va_list again;
    va_copy(again, ap);
    char small[256];
    int n = vsnprintf(small, sizeof small, fmt, ap);
    if (n >= (int)sizeof small) {
        std::string big((size_t)n + 1, '\0');
        vsnprintf(&big[0], big.size(), fmt, again);
        sink->append(big.data(), (size_t)n);
    } else if (n > 0) {
        sink->append(small, (size_t)n);
    }
    va_end(again);
}

} // namespace

void vtMsgCapture(std::string* sink) {
    captureSink = sink;
}

void vtMsgWrite(const std::string& text) {
    if (captureSink)
        captureSink->append(text);
    else
        fwrite(text.data(), 1, text.size(), stderr);
}

void vtErrorVA(const char* fmt, va_list ap) {
    if (captureSink) {
        captureSink->append(vtProgName).append(": ");
        appendVA(captureSink, fmt, ap);
        return;
    }
    fprintf(stderr, "%s: ", vtProgName);
    vfprintf(stderr, fmt, ap);
}

void vtError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vtErrorVA(fmt, ap);
    va_end(ap);
}

void vtMsgVA(int level, const char* fmt, va_list ap) {
    if (vtVerbosity >= level) vtErrorVA(fmt, ap);
}

void vtMsg(int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vtMsgVA(level, fmt, ap);
    va_end(ap);
}

void vtPrintVA(int level, const char* fmt, va_list ap) {
    if (vtVerbosity < level) return;
    if (captureSink)
        appendVA(captureSink, fmt, ap);
    else
        vfprintf(stderr, fmt, ap);
}

void vtPrint(int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vtPrintVA(level, fmt, ap);
    va_end(ap);
}

// errno is cleared first so that a failing fflush reports its own reason. A failure seen only
// through ferror is reported without a reason. _exit ends the process without running the exit
// handlers again, since this runs as one of them.
void vtCheckStdoutAtExit(void) {
    errno = 0;
    int err = fflush(stdout) != 0 ? errno : 0;
    if (!err && !ferror(stdout)) return;
    if (err)
        fprintf(stderr, "%s: write error: %s\n", vtProgName, strerror(err));
    else
        fprintf(stderr, "%s: write error\n", vtProgName);
    _exit(1);
}

// The frame log (VIMBREL_FRAME_LOG): one line per frame shown, with when it was shown on the
// system's clock and on the program's steady clock, the flash's alpha, and the song frame the
// program took as heard then. With a recording of the sound it tells, on any machine, how far
// the pictures were from the music; the system clock is the one another process (a recorder,
// or a Windows program under wine and a Linux one) shares.
#include "demo/democlock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "vantel/vantel.h"

#ifdef _WIN32
#include <windows.h>
#endif

static FILE* logFile;
static bool logFailed;
static char logPath[1024];

double demoClockSystemMs(void) {
#ifdef _WIN32
    // Precise where the system has it (Windows 8 on, wine); the coarse one steps by 1-16 ms.
    typedef VOID(WINAPI * Precise)(LPFILETIME);
    static Precise precise = (Precise)(void (*)(void))GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime");
    FILETIME ft;
    if (precise)
        precise(&ft);
    else
        GetSystemTimeAsFileTime(&ft);
    const uint64_t t = ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    // 100 ns units since 1601; the Unix epoch is 11644473600 s later.
    return (double)(t - 116444736000000000ULL) / 1e4;
#else
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
#endif
}

int demoFrameLogOpen(const char* path) {
    logFailed = false;
    if (!path || !*path) return 0;
    snprintf(logPath, sizeof(logPath), "%s", path);
    logFile = fopen(path, "w");
    if (!logFile) {
        vtError("Could not open the frame log '%s': %s\n", path, strerror(errno));
        return -1;
    }
    if (fprintf(logFile, "# system_ms steady_ms flash_alpha heard_at_steady_ms song_frame\n") < 0)
        logFailed = true;
    return 0;
}

void demoFrameLogWrite(int flashAlpha, double heardMs, int64_t songFrame) {
    if (!logFile || logFailed) return;
    const double steadyMs = demoClockNowMs(), systemMs = demoClockSystemMs();
    if (fprintf(logFile, "%.3f %.3f %d %.3f %lld\n", systemMs, steadyMs, flashAlpha, heardMs,
                (long long)songFrame) < 0)
        logFailed = true;
}

int demoFrameLogClose(void) {
    if (!logFile) return 0;
    const bool failed = logFailed || ferror(logFile) != 0;
    const int closed = fclose(logFile);
    logFile = nullptr;
    if (failed || closed != 0) {
        vtError("Could not write the frame log '%s'.\n", logPath);
        return -1;
    }
    return 0;
}

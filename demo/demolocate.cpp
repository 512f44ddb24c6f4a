/*
 * Finds the demo's data archive. A non-empty override is the only place tried: a folder gets the
 * archive's name added, anything else is used as given. Otherwise the bare name in the working
 * folder, the executable's folder and the installed folder are tried in order, stopping at the
 * first place where something other than a folder exists. The result records every place looked
 * at.
 */
#include "demo/demolocate.h"

#include <cstdlib>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <unistd.h>
#endif

static bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A place counts once anything but a folder is there: an unreadable or damaged archive is
// reported by the resource manager under its own name rather than passed over.
static bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

static std::string inFolder(const std::string& dir) {
    if (dir.empty()) return DEMO_DATA_NAME;
    char last = dir.back();
    // A trailing separator is not doubled: "data/" gives "data/" plus the name.
    if (last == '/' || last == '\\') return dir + DEMO_DATA_NAME;
    return dir + "/" + DEMO_DATA_NAME;
}

DemoDataSearch demoSearchData(const char* override, const std::string& exeDir,
                              const std::string& installedDir) {
    DemoDataSearch s;
    if (override && override[0]) {
        s.fromEnvironment = true;
        s.path = isDirectory(override) ? inFolder(override) : std::string(override);
        s.tried.push_back(s.path);
        s.found = isFile(s.path);
        return s;
    }
    // The working folder's archive keeps its bare name, so that its messages stay as they
    // always were.
    std::vector<std::string> places = {DEMO_DATA_NAME};
    if (!exeDir.empty()) places.push_back(inFolder(exeDir));
    // Skipped when it names the same archive as the executable's folder, so no place is tried
    // twice.
    if (!installedDir.empty() && inFolder(installedDir) != inFolder(exeDir))
        places.push_back(inFolder(installedDir));
    for (const std::string& p : places) {
        s.tried.push_back(p);
        if (isFile(p)) {
            s.path = p;
            s.found = true;
            return s;
        }
    }
    // Nothing found: the bare name is opened anyway and found stays false.
    s.path = DEMO_DATA_NAME;
    return s;
}

std::string demoExeDir(void) {
    std::string exe;
#ifdef _WIN32
    char buf[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    // A result that fills the buffer may be cut short, so it is dropped and the folder comes out
    // "".
    if (n > 0 && n < sizeof buf) exe.assign(buf, n);
#elif defined(__linux__)
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n > 0 && (size_t)n < sizeof buf) exe.assign(buf, (size_t)n);
#endif
    // A path with no separator gives ""; one whose only separator leads, as "/demo", keeps the
    // root "/".
    size_t slash = exe.find_last_of("/\\");
    if (slash == std::string::npos) return "";
    return exe.substr(0, slash == 0 ? 1 : slash);
}

std::string demoInstalledDataDir(void) {
#ifdef VT_INSTALLED_DATA_DIR
    return VT_INSTALLED_DATA_DIR;
#else
    return "";
#endif
}

DemoDataSearch demoFindData(void) {
    return demoSearchData(getenv("VIMBREL_DATA"), demoExeDir(), demoInstalledDataDir());
}

// Process, file and environment helpers for the tests: one implementation for POSIX
// systems (fork/exec, poll) and one for Windows (CreateProcess with pipes, which also runs
// under wine).
#include "support/testsupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "tools/spawn.h"

namespace {

// The first line the test program writes reaches the launcher at once (scripts/wine-run
// tells a program that never started by its silence), and a crash loses nothing written.
const int unbufferedOutput = setvbuf(stdout, nullptr, _IONBF, 0);

// Quoting that the C runtime's command-line parser undoes, as the tools quote ffmpeg's.
std::string quoteArg(const std::string& arg) {
    return tool::quoteWindowsArg(arg);
}

std::string envName(const std::string& entry) {
    size_t eq = entry.find('=', 1); // Windows keeps hidden entries such as "=C:=C:\\"
    std::string name = entry.substr(0, eq);
    for (char& c : name) c = (char)toupper((unsigned char)c);
    return name;
}

// This process's environment with the given entries replaced, added or removed, as the
// double-NUL-terminated block CreateProcess takes.
std::vector<char> environmentBlock(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    char* strings = GetEnvironmentStringsA();
    for (const char* p = strings; p && *p; p += strlen(p) + 1) entries.push_back(p);
    if (strings) FreeEnvironmentStringsA(strings);
    for (const std::string& change : changes) {
        std::string name = envName(change);
        std::vector<std::string> kept;
        for (const std::string& e : entries)
            if (envName(e) != name) kept.push_back(e);
        if (change.find('=') != std::string::npos) kept.push_back(change);
        entries.swap(kept);
    }
    std::vector<char> block;
    for (const std::string& e : entries)
        block.insert(block.end(), e.c_str(), e.c_str() + e.size() + 1);
    block.push_back(0);
    return block;
}

// Moves what the pipe holds now into the string, without waiting for more. A blocking read
// would wait for every write end to close, and under wine a process the child starts (the
// desktop process) may keep its standard handles open long after the child has ended.
bool pull(HANDLE pipe, std::string* to) {
    DWORD avail = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) return false; // closed
    char buf[4096];
    while (avail > 0) {
        DWORD n = 0;
        if (!ReadFile(pipe, buf, avail < sizeof(buf) ? avail : (DWORD)sizeof(buf), &n, nullptr) ||
            n == 0)
            return false;
        to->append(buf, n);
        avail -= n;
    }
    return true;
}

std::string fromTextMode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

bool makePipe(HANDLE* readEnd, HANDLE* writeEnd) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    if (!CreatePipe(readEnd, writeEnd, &sa, 0)) return false;
    SetHandleInformation(*readEnd, HANDLE_FLAG_INHERIT, 0); // only the child's end is inherited
    return true;
}

// The child's standard input: the null device, as a real inheritable handle. An invalid
// handle value there is the pseudo-handle of the current process to whatever the child's
// runtime asks about it.
HANDLE nullInput() {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    return CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                       0, nullptr);
}

// One start of the child with fresh pipes. *started tells whether CreateProcess made the
// process; when it did not, nothing of the child ever ran and *error is the reason.
ProcessResult runOnce(const std::string& program, const std::string& cmd,
                      std::vector<char>& envBlock, int killAfterMs, const std::string& workDir,
                      bool* started, DWORD* error) {
    ProcessResult result;
    *started = false;
    *error = 0;
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!makePipe(&outRead, &outWrite)) {
        *error = GetLastError();
        return result;
    }
    if (!makePipe(&errRead, &errWrite)) {
        *error = GetLastError();
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return result;
    }
    HANDLE input = nullInput();
    std::vector<char> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(0);
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = input;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    BOOL made =
        CreateProcessA(program.c_str(), cmdBuf.data(), nullptr, nullptr, TRUE, 0, envBlock.data(),
                       workDir.empty() ? nullptr : workDir.c_str(), &si, &pi);
    if (!made) *error = GetLastError();
    // Only the child holds the write ends now, so the pipes report its end.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!made) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        return result;
    }
    *started = true;
    std::string out, err;
    const DWORD start = GetTickCount();
    bool exited = false;
    while (!exited) {
        exited = WaitForSingleObject(pi.hProcess, 5) == WAIT_OBJECT_0;
        if (!exited && killAfterMs > 0 && GetTickCount() - start > (DWORD)killAfterMs) {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, INFINITE);
            exited = true;
        }
        pull(outRead, &out);
        pull(errRead, &err);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code))
        result.status = (int)code;
    else
        err += "runProcess: no exit status (error " + std::to_string(GetLastError()) + ")\n";
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    result.out = fromTextMode(out);
    result.err = fromTextMode(err);
    return result;
}

} // namespace

// A child that CreateProcess could not make never ran a line of its own: wine, on a busy
// machine, now and then fails there. It is started once more, and said so; a child that
// did start keeps whatever it did.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, int killAfterMs,
                         const std::string& workDir) {
    std::string cmd = quoteArg(program);
    for (const std::string& a : args) cmd += " " + quoteArg(a);
    std::vector<char> envBlock = environmentBlock(env);
    ProcessResult result;
    for (int attempt = 1; attempt <= 2; attempt++) {
        bool started = false;
        DWORD error = 0;
        result = runOnce(program, cmd, envBlock, killAfterMs, workDir, &started, &error);
        if (started) break;
        std::string line = "runProcess: could not start " + program + " (error " +
                           std::to_string(error) + ", attempt " + std::to_string(attempt) + ")\n";
        fputs(line.c_str(), stderr);
        result.err = line;
    }
    return result;
}

std::string makeTempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return "";
    for (unsigned i = 0; i < 1000; i++) {
        std::filesystem::path dir =
            base / ("vttest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i));
        if (std::filesystem::create_directory(dir, ec)) return dir.string();
    }
    return "";
}

void removeTree(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

void setEnv(const char* name, const char* value) {
    _putenv_s(name, value);
}

bool searchRegex(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

#else // POSIX

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ftw.h>
#include <poll.h>
#include <regex.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, int killAfterMs,
                         const std::string& workDir) {
    ProcessResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    long long start = nowMs();
    bool killed = false;
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        int timeout = 100;
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            } else {
                (i == 0 ? result.out : result.err).append(buf, (size_t)n);
            }
        }
        if (killAfterMs > 0 && !killed && nowMs() - start >= killAfterMs) {
            kill(pid, SIGTERM);
            killed = true;
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

std::string makeTempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vttest-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return "";
    return std::string(buf.data());
}

static int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

void removeTree(const std::string& path) {
    if (!path.empty()) nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void setEnv(const char* name, const char* value) {
    setenv(name, value, 1);
}

// POSIX regex rather than std::regex, which GCC 12 warns about under the sanitizers.
bool searchRegex(const std::string& text, const std::string& pattern) {
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
    bool found = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return found;
}

#endif

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string dataDir() {
#ifdef VT_DATA_ARCHIVE
    return std::filesystem::path(VT_DATA_ARCHIVE).parent_path().string();
#else
    return "";
#endif
}

InDirectory::InDirectory(const std::string& path) {
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}

InDirectory::~InDirectory() {
    std::filesystem::current_path(previous);
}

std::vector<std::string> corpusModules(const std::string& root) {
    std::vector<std::string> files;
    for (const char* d : {"libxmp-songs", "libxmp-tests", "malformed", "milkytracker",
                          "openmpt-tests", "openmpt"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(root + "/" + d, ec)) {
            std::string name = e.path().filename().string();
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".xm") == 0)
                files.push_back(std::string(d) + "/" + name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

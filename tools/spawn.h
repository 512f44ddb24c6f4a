// Starting a helper program (ffmpeg) from an argument vector, never through a shell, so
// that no file name can be read as a command: posix_spawnp on POSIX systems, CreateProcess
// with each argument quoted by the rules Windows programs read them back with.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/safeoutput.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tool {

struct Child {
#ifdef _WIN32
    HANDLE process = nullptr;
#else
    pid_t pid = -1;
#endif
    FILE* in = nullptr; // the child's standard input, when asked for
};

#ifdef _WIN32
// One argument as the C runtime's command-line parser reads it back: backslashes are
// literal except before a quote, where they and the quote are escaped.
inline std::string quoteWindowsArg(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) return a;
    std::string q = "\"";
    size_t slashes = 0;
    for (char c : a) {
        if (c == '\\') {
            slashes++;
            continue;
        }
        q.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        q += c;
    }
    q.append(2 * slashes, '\\');
    return q + "\"";
}
#endif

// Starts args[0], looked up on PATH, with args; with stdinPipe set, child->in writes to its
// standard input. Returns 0, or the errno (ENOENT when the program is not found).
inline int spawnProgram(const std::vector<std::string>& args, bool stdinPipe, Child* child) {
    *child = Child();
#ifdef _WIN32
    std::string cmd;
    for (const std::string& a : args) cmd += (cmd.empty() ? "" : " ") + quoteWindowsArg(a);
    std::vector<char> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(0);
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE rd = nullptr, wr = nullptr;
    if (stdinPipe) {
        if (!CreatePipe(&rd, &wr, &sa, 0)) return EIO;
        SetHandleInformation(wr, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = stdinPipe ? rd : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof(pi));
    BOOL ok = CreateProcessA(nullptr, cmdBuf.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &si, &pi);
    DWORD why = ok ? 0 : GetLastError();
    if (rd) CloseHandle(rd);
    if (!ok) {
        if (wr) CloseHandle(wr);
        return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
    }
    CloseHandle(pi.hThread);
    child->process = pi.hProcess;
    if (stdinPipe) {
        int fd = _open_osfhandle((intptr_t)wr, _O_BINARY);
        child->in = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    }
    return 0;
#elif defined(__EMSCRIPTEN__)
    // A browser starts no programs.
    (void)args;
    (void)stdinPipe;
    return ENOSYS;
#else
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinPipe) {
        if (pipe(fds) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return errno;
        }
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    }
    int err = posix_spawnp(&child->pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (stdinPipe) close(fds[0]);
    if (err) {
        if (stdinPipe) close(fds[1]);
        child->pid = -1;
        return err;
    }
    if (stdinPipe) child->in = fdopen(fds[1], "wb");
    watchChild((long)child->pid);
    return 0;
#endif
}

// Closes the child's input, waits for it and returns its exit status (-1 when it did not
// exit normally). inputOk is set false when closing the input failed.
inline int waitProgram(Child* child, bool* inputOk = nullptr) {
    if (child->in) {
        bool ok = fclose(child->in) == 0;
        if (inputOk) *inputOk = ok;
        child->in = nullptr;
    }
#ifdef _WIN32
    if (!child->process) return -1;
    WaitForSingleObject(child->process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child->process, &code);
    CloseHandle(child->process);
    child->process = nullptr;
    return (int)code;
#else
    if (child->pid < 0) return -1;
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    forgetChild((long)child->pid);
    child->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

} // namespace tool

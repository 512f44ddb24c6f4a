// Helpers shared by the tests: running a built program as a process, capturing the
// library's reports, temporary files.
#ifndef VT_TESTS_TESTSUPPORT_H
#define VT_TESTS_TESTSUPPORT_H

#include <string>
#include <vector>

struct ProcessResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    int signal = 0;  // the signal that ended it, if any
    std::string out;
    std::string err;
};

// Runs program with args (argv[0] excluded) and extra "NAME=value" environment entries.
// When killAfterMs > 0, SIGTERM is sent after that many milliseconds.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, int killAfterMs = 0,
                         const std::string& workDir = "");

// A fresh empty directory under the system's temporary folder, removed by the caller.
std::string makeTempDir();
void removeTree(const std::string& path);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

#endif

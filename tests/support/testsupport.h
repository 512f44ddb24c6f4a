// Helpers shared by the tests: running a built program as a process, capturing the
// library's reports, temporary files. Works on POSIX systems and on Windows.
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

// Runs program with args (argv[0] excluded) and extra "NAME=value" environment entries; an
// entry "NAME" without '=' removes NAME. When killAfterMs > 0, SIGTERM is sent after that
// many milliseconds; Windows has no such request, so there the process is terminated
// (status 1) instead. On Windows, CR LF line ends in the captured output read as LF, as a
// text-mode reader sees them.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, int killAfterMs = 0,
                         const std::string& workDir = "");

// A fresh empty directory under the system's temporary folder, removed by the caller.
std::string makeTempDir();
void removeTree(const std::string& path);

std::string readFile(const std::string& path);

// The .xm files of an XM corpus folder's subfolders, as "subfolder/name", sorted.
std::vector<std::string> corpusModules(const std::string& root);
void writeFile(const std::string& path, const std::string& bytes);

// Sets an environment variable of this process (setenv is POSIX only).
void setEnv(const char* name, const char* value);

// Whether pattern matches somewhere in text. Write patterns in the common part of POSIX
// extended and ECMAScript syntax ([0-9]+, x{3}, \., ^, $): POSIX regcomp is used on POSIX
// systems, std::regex on Windows. GoogleTest's own RE is a small subset without [] or {}
// on Windows, so tests use this instead.
bool searchRegex(const std::string& text, const std::string& pattern);

// The folder of the generated data archive ("" when the build makes none); the program
// reads zededida.dat from its working folder.
std::string dataDir();

// Works in another folder for the lifetime of the object.
struct InDirectory {
    explicit InDirectory(const std::string& path);
    ~InDirectory();
    std::string previous;
};

#endif

// Where the demo's data archive is found: the working folder first (its messages as
// ever), then beside the program, then the folder it was installed into. VIMBREL_DATA, a
// file or a folder, replaces the search.
#ifndef VIMBREL_DEMOLOCATE_H
#define VIMBREL_DEMOLOCATE_H

#include <string>
#include <vector>

// The archive's name in every folder looked in.
#define DEMO_DATA_NAME "zededida.dat"

struct DemoDataSearch {
    std::string path;               // what the resource manager opens
    std::vector<std::string> tried; // every place looked at, in order
    bool found = false;             // path names an existing file
    bool fromEnvironment = false;   // VIMBREL_DATA chose the place
};

// The search over explicit inputs: override is VIMBREL_DATA's value (null or empty when
// unset), exeDir the program's folder and installedDir the installed data folder ("" for
// none). When nothing is found, path is the working folder's archive.
DemoDataSearch demoSearchData(const char* override, const std::string& exeDir,
                              const std::string& installedDir);

// The same over this process: its environment, its executable's folder, and the data
// folder fixed when the program was built.
DemoDataSearch demoFindData(void);

// The folder of the running executable, "" where the system does not say.
std::string demoExeDir(void);

// The folder the build installs the data into, "" where the program looks beside itself only.
std::string demoInstalledDataDir(void);

#endif

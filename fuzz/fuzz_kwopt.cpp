// The command line is outside input: split the bytes into arguments at NULs and parse.
#include <cstdint>
#include <string>
#include <vector>

#include "vantel/vantel.h"

// Returns 1 whatever option and argument it is handed.
static int accept(int, const char*, const char*) {
    return 1;
}
static int acceptNonOption(const char*) {
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const KWOptArg opts[] = {
        {0, '?', "help", "Help", 0},
        {1, 'v', "verbose", "Verbose", 0},
        {2, 'x', "extra", "Value", KWOPT_HAS_ARG | KWOPT_REQUIRED},
        {3, 'o', "opt", "Maybe", KWOPT_HAS_ARG | KWOPT_ARG_OPTIONAL},
        {4, 0, "long", "Long only", KWOPT_HAS_ARG},
    };
    // Argument zero is "prog" and each NUL ends an argument, so "a\0b" gives prog, a, b; an empty
    // input or a trailing NUL adds one empty argument.
    std::vector<std::string> args(1, "prog");
    std::string cur;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur.push_back((char)data[i]);
        }
    }
    args.push_back(cur);
    std::vector<char*> argv;
    // Pointers into the strings that args holds for the whole call; the list ends in nullptr, as a
    // real argv does.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = (int)args.size();
    // Bit 0 of the size chooses whether a non-option callback is passed, and bit 1 chooses the
    // last argument (0 or 2).
    kw_args_process(argc, argv.data(), opts, 5, accept, (size & 1) ? acceptNonOption : nullptr,
                    (int)(size & 2));
    return 0;
}

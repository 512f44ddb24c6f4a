// Table-driven command-line option parser: short options (grouped "-vf", values taken
// from the next argument), long options ("--name" or "--name=value", names matched as
// prefixes of the argument) and checks for required options.
#ifndef VANTEL_KWOPT_H
#define VANTEL_KWOPT_H

#include <cstdio>

enum {
    KWOPT_HAS_ARG = 1,      // the option takes an argument
    KWOPT_ARG_OPTIONAL = 2, // the argument may be left out
    KWOPT_REQUIRED = 4      // the option must be given
};

struct KWOptArg {
    int id;              // handed to the option callback
    char optShort;       // character after a single dash, 0 for none
    const char* optLong; // name after two dashes, null for none
    const char* desc;    // one line for the help list, printed with a full stop
    unsigned int flags;  // KWOPT_*
};

// (option id, value or null, current argument text) -> nonzero to accept.
typedef int (*KWOptCallback)(int id, const char* value, const char* current);
// (argument) -> nonzero to accept.
typedef int (*KWNonOptCallback)(const char* arg);

// Returns 1 when every argument was accepted and every required option given, else 0.
// With stopOnError set, the first failure ends the call.
int kw_args_process(int argc, char* argv[], const KWOptArg* opts, int nopts,
                    KWOptCallback optCallback, KWNonOptCallback nonOptCallback, int stopOnError);

// Prints the option list, one line per option.
void kw_args_help(FILE* out, const KWOptArg* opts, int nopts);

#endif

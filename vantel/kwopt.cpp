/*
 * Parses a command line against a table of KWOptArg rows, passing each recognised option to
 * optCallback and each other word to nonOptCallback, in command-line order. kw_args_process walks
 * argv once, sending "--name" words to parseLong and "-abc" groups to parseShortGroup; both mark
 * the matched row in a shared wasGiven array, which checkRequired reads after the loop to report
 * required options that never appeared. The low two bits of a row's flags give its argument mode:
 * 0 takes none, KWOPT_HAS_ARG needs one, and 3 takes one when present. kw_args_help prints the
 * same table as aligned help text.
 */
#include "vantel/kwopt.h"

#include <cstdlib>
#include <cstring>

#include "vantel/vtmem.h"
#include "vantel/vtmsg.h"

static int argMode(const KWOptArg* opt) {
    return (int)(opt->flags & 3);
}

static void reportMissingArg(const KWOptArg* opt) {
    if (opt->optShort && opt->optLong)
        vtError("Option '-%c ARG' (--%s=ARG) requires an argument!\n", opt->optShort, opt->optLong);
    else if (opt->optShort)
        vtError("Option '-%c ARG' requires an argument!\n", opt->optShort);
    else if (opt->optLong)
        vtError("Option --%s=ARG requires an argument!\n", opt->optLong);
}

static const KWOptArg* findLong(const KWOptArg* opts, int nopts, const char* text, int* index) {
    // Rows are searched in table order and the first match wins, so a row named "dir" listed
    // before "directory" would also take "--directory".
    for (int i = 0; i < nopts; i++) {
        // A prefix match: "--verbosely" selects "verbose".
        if (opts[i].optLong && strncmp(opts[i].optLong, text, strlen(opts[i].optLong)) == 0) {
            *index = i;
            return &opts[i];
        }
    }
    return nullptr;
}

static const KWOptArg* findShort(const KWOptArg* opts, int nopts, char c, int* index) {
    for (int i = 0; i < nopts; i++) {
        if (opts[i].optShort == c) {
            *index = i;
            return &opts[i];
        }
    }
    return nullptr;
}

struct ParseState {
    int argc;
    char** argv;
    const KWOptArg* opts;
    int nopts;
    KWOptCallback optCallback;
    int* wasGiven;
};

static int parseLong(ParseState* st, const char* text) {
    int index = 0;
    const KWOptArg* opt = st->nopts > 0 ? findLong(st->opts, st->nopts, text, &index) : nullptr;
    if (!opt) {
        vtError("Unknown long option '--%s'\n", text);
        return 0;
    }
    const char* value = nullptr;
    // after points just past the matched name: "--directory=out" gives the value "out", while
    // "--directory out" reports a missing argument, since the long form reads a value only after
    // '='. In mode 3 without '=', value stays null.
    const char* after = text + strlen(opt->optLong);
    if (argMode(opt) != 0) {
        if (*after == '=') {
            value = after + 1;
        } else if (argMode(opt) == KWOPT_HAS_ARG) {
            reportMissingArg(opt);
            return 0;
        }
    }
    st->wasGiven[index] = 1;
    // The callback's third argument is the whole text after "--", including any "=value".
    return st->optCallback(opt->id, value, text);
}

// Handles one group of short options; *i moves past any arguments consumed as values.
static int parseShortGroup(ParseState* st, int* i) {
    const char* arg = st->argv[*i];
    // For "-vC out", v is handled, then C takes "out" and *i moves onto it so the caller's loop
    // skips it; letters after one that took a value are still read as options.
    for (int j = 1; arg[j]; j++) {
        char c = arg[j];
        int index = 0;
        const KWOptArg* opt = st->nopts > 0 ? findShort(st->opts, st->nopts, c, &index) : nullptr;
        if (!opt) {
            vtError("Unknown short option '%c' in argument '-%s'\n", c, arg + 1);
            return 0;
        }
        const char* value = nullptr;
        if (argMode(opt) != 0) {
            // The value is always the next whole word, even one starting with '-'; mode 3 takes it
            // whenever one exists.
            if (*i + 1 < st->argc) {
                *i += 1;
                value = st->argv[*i];
            } else if (argMode(opt) == KWOPT_HAS_ARG) {
                reportMissingArg(opt);
                return 0;
            }
        }
        st->wasGiven[index] = 1;
        // current lives in this stack frame, so a callback must not keep the pointer after it
        // returns.
        char current[2] = {c, 0};
        if (!st->optCallback(opt->id, value, current)) return 0;
    }
    return 1;
}

static int checkRequired(const ParseState* st, int stopOnError) {
    int ok = 1;
    for (int i = 0; i < st->nopts; i++) {
        const KWOptArg* opt = &st->opts[i];
        if (!(opt->flags & KWOPT_REQUIRED) || st->wasGiven[i]) continue;
        vtError("Option -%c (--%s) is required.\n", opt->optShort,
                opt->optLong ? opt->optLong : "");
        ok = 0;
        // With stopOnError only the first missing required option is reported; otherwise every one
        // is.
        if (stopOnError) break;
    }
    return ok;
}

int kw_args_process(int argc, char* argv[], const KWOptArg* opts, int nopts,
                    KWOptCallback optCallback, KWNonOptCallback nonOptCallback, int stopOnError) {
    // At least one element is requested, so an empty table still gets a buffer; allocation failure
    // ends the process with status 128.
    int* wasGiven = (int*)vtCalloc(nopts > 0 ? (size_t)nopts : 1, sizeof(int));
    if (!wasGiven) {
        vtError("FATAL ERROR! Could not allocate wasGiven in kw_args_process()!\n");
        exit(128);
    }
    ParseState st = {argc, argv, opts, nopts, optCallback, wasGiven};
    int result = 1;
    int optionsEnded = 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        int ok = 1;
        // After "--" every word, even one starting with '-', goes to nonOptCallback; with no
        // callback any non-option word is an error.
        if (optionsEnded || arg[0] != '-') {
            ok = nonOptCallback && nonOptCallback(arg);
            if (!ok) vtError("Invalid argument '%s'\n", arg);
        } else if (arg[1] == 0) {
            // A lone "-" is accepted and does nothing.
        } else if (arg[1] == '-' && arg[2] == 0) {
            optionsEnded = 1;
        } else if (arg[1] == '-') {
            ok = parseLong(&st, arg + 2);
        } else {
            ok = parseShortGroup(&st, &i);
        }
        if (!ok) {
            result = 0;
            // Without stopOnError parsing goes on and every error is reported, but the result
            // stays 0; an early return skips the required-option check.
            if (stopOnError) {
                vtFree(wasGiven);
                return 0;
            }
        }
    }
    if (!checkRequired(&st, stopOnError)) result = 0;
    vtFree(wasGiven);
    return result;
}

void kw_args_help(FILE* out, const KWOptArg* opts, int nopts) {
    int anyRequired = 0;
    for (int i = 0; i < nopts; i++) {
        const KWOptArg* opt = &opts[i];
        if (opt->optShort)
            fprintf(out, "  -%c,  ", opt->optShort);
        else
            fprintf(out, "       ");
        if (opt->optLong) {
            char name[64];
            // The 64-byte buffer cuts very long names short, and "%-15s" pads shorter ones so
            // descriptions line up.
            if (argMode(opt) == 3)
                snprintf(name, sizeof(name), "%s[=ARG]", opt->optLong);
            else if (argMode(opt) == KWOPT_HAS_ARG)
                snprintf(name, sizeof(name), "%s=ARG", opt->optLong);
            else
                snprintf(name, sizeof(name), "%s", opt->optLong);
            fprintf(out, "--%-15s", name);
        } else {
            fprintf(out, "%17s", "");
        }
        // A period is added after each description, so table descriptions are written without one.
        fprintf(out, "  %s.", opt->desc);
        if (opt->flags & KWOPT_REQUIRED) {
            fprintf(out, " [*]\n");
            anyRequired = 1;
        } else {
            fprintf(out, "\n");
        }
    }
    if (anyRequired) fprintf(out, "(Options marked with [*] are required)\n");
}

/*
 * Tests the command-line parser kw_args_process and the help printer kw_args_help against a fixed
 * option table. The parse helper builds an argv from strings, captures stderr, and runs the parser
 * with record as the option callback and, optionally, recordNonOption for plain arguments. Both
 * callbacks append to the shared vectors calls and nonOptions, which parse clears first. Each test
 * then compares the return value, the captured messages and the recorded calls. The fixture's
 * SetUp resets rejectId, so only a test that sets it sees a rejected option.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantel/vantel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// One option callback invocation: the table id, the value passed (or "<null>"), and the text of
// the argument the parser was at, e.g. "x" for a short option or "extra=abc" for a long one.
struct Call {
    int id;
    std::string value; // "<null>" for none
    std::string current;
    bool operator==(const Call& o) const {
        return id == o.id && value == o.value && current == o.current;
    }
};

// Shared state filled by the callbacks; parse clears both vectors before each run, so they hold
// only the calls of the latest parse.
std::vector<Call> calls;
std::vector<std::string> nonOptions;
// Id that record refuses; -1 matches no table entry, so every option is accepted.
int rejectId = -1;

// Option callback: records the call and returns 0 only for rejectId, which the parser treats as a
// rejected option.
int record(int id, const char* value, const char* current) {
    calls.push_back({id, value ? value : "<null>", current});
    return id != rejectId;
}

// Plain-argument callback: records the argument and accepts it.
int recordNonOption(const char* arg) {
    nonOptions.push_back(arg);
    return 1;
}

// Holds one entry of each kind: no value, required value, optional value, long name only (short 0)
// and short name only (long name null).
const KWOptArg table[] = {
    {0, 'v', "verbose", "Be more verbose", 0},
    {1, 'x', "extra", "Needs a value", KWOPT_HAS_ARG},
    {2, 'o', "opt", "Maybe a value", KWOPT_HAS_ARG | KWOPT_ARG_OPTIONAL},
    {3, 'f', "fs", "Fullscreen", 0},
    {4, 0, "longonly", "Long only", KWOPT_HAS_ARG},
    {5, 's', nullptr, "Short only", KWOPT_HAS_ARG},
};
// Must match the number of entries in table.
const int nTable = 6;

struct ParseRun {
    int result;
    std::string err;
};

// args is taken by value, so the strings stay alive and writable while argv points into them. argv
// gets "prog" first and a null terminator last, so argc is args.size() + 1. stop is passed through
// unchanged, and with withNonOption false the parser gets no plain-argument callback.
ParseRun parse(std::vector<std::string> args, int stop = 0, bool withNonOption = false,
               const KWOptArg* opts = table, int nopts = nTable) {
    calls.clear();
    nonOptions.clear();
    std::vector<char*> argv;
    std::string prog = "prog";
    argv.push_back(&prog[0]);
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // Everything the parser prints to stderr during the call comes back in err.
    CaptureStderr();
    int result = kw_args_process((int)args.size() + 1, argv.data(), opts, nopts, record,
                                 withNonOption ? recordNonOption : nullptr, stop);
    return {result, GetCapturedStderr()};
}

class OptionParser : public testing::Test {
  protected:
    void SetUp() override {
        vtInitProg("prog", "Prog", "1", nullptr, nullptr);
        rejectId = -1;
    }
};

} // namespace

// Every case must succeed silently; the first argument is streamed into each failure so the
// failing case can be found.
TEST_F(OptionParser, AcceptedArgumentsReachTheCallback) {
    static const struct {
        std::vector<std::string> args;
        std::vector<Call> expected;
    } cases[] = {
        {{"-vv"}, {{0, "<null>", "v"}, {0, "<null>", "v"}}},
        {{"-v", "-v"}, {{0, "<null>", "v"}, {0, "<null>", "v"}}},
        {{"--verbosely"}, {{0, "<null>", "verbosely"}}}, // prefix match
        {{"--fs=1"}, {{3, "<null>", "fs=1"}}},           // mode 0 ignores the value
        {{"--extra=abc"}, {{1, "abc", "extra=abc"}}},
        {{"--extra="}, {{1, "", "extra="}}},
        {{"--opt"}, {{2, "<null>", "opt"}}},
        {{"-x", "-y"}, {{1, "-y", "x"}}}, // the value may look like an option
        {{"-xo", "a", "b", "-f"}, {{1, "a", "x"}, {2, "b", "o"}, {3, "<null>", "f"}}},
        {{"-o"}, {{2, "<null>", "o"}}}, // optional value left out
        {{"-"}, {}},                    // a lone dash does nothing
    };
    for (const auto& c : cases) {
        ParseRun run = parse(c.args);
        EXPECT_EQ(run.result, 1) << c.args[0];
        EXPECT_EQ(run.err, "") << c.args[0];
        EXPECT_EQ(calls, c.expected) << c.args[0];
    }
}

// Each case must fail with result 0 and the exact messages; nCalls counts the callbacks still
// made, e.g. "-vz -f" records v and the later f, giving 2.
TEST_F(OptionParser, FailuresAndTheirMessages) {
    static const struct {
        std::vector<std::string> args;
        std::string err;
        size_t nCalls;
    } cases[] = {
        {{"-x"}, "prog: Option '-x ARG' (--extra=ARG) requires an argument!\n", 0},
        {{"-s"}, "prog: Option '-s ARG' requires an argument!\n", 0},
        {{"--longonly"}, "prog: Option --longonly=ARG requires an argument!\n", 0},
        {{"--extra", "next"},
         "prog: Option '-x ARG' (--extra=ARG) requires an argument!\n"
         "prog: Invalid argument 'next'\n",
         0},
        {{"--zzz"}, "prog: Unknown long option '--zzz'\n", 0},
        {{"-vz", "-f"}, "prog: Unknown short option 'z' in argument '-vz'\n", 2},
        {{"--", "-v"}, "prog: Invalid argument '-v'\n", 0},
        {{"plain"}, "prog: Invalid argument 'plain'\n", 0},
        {{"-q", "--nope"},
         "prog: Unknown short option 'q' in argument '-q'\n"
         "prog: Unknown long option '--nope'\n",
         0},
    };
    for (const auto& c : cases) {
        ParseRun run = parse(c.args);
        EXPECT_EQ(run.result, 0) << c.args[0];
        EXPECT_EQ(run.err, c.err) << c.args[0];
        EXPECT_EQ(calls.size(), c.nCalls) << c.args[0];
    }
}

// With stop set the parser returns after the first error, so the second unknown option is never
// reported.
TEST_F(OptionParser, StopFlagEndsAtTheFirstError) {
    ParseRun run = parse({"-q", "--nope"}, 1);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "prog: Unknown short option 'q' in argument '-q'\n");
}

// Rejecting v makes the parser drop the f bundled after it in "-vf" without a message, yet the
// separate "-f" still reaches the callback, and the run still returns 0.
TEST_F(OptionParser, RejectedOptionDropsTheRestOfItsGroup) {
    rejectId = 0;
    ParseRun run = parse({"-vf", "-f"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(calls, (std::vector<Call>{{0, "<null>", "v"}, {3, "<null>", "f"}}));
}

// "a" goes to the plain-argument callback, and after "--" both option-looking words do too, so
// record is never called.
TEST_F(OptionParser, NonOptionCallbackTakesArgumentsAfterDoubleDash) {
    ParseRun run = parse({"a", "--", "-v", "--fs"}, 0, true);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(nonOptions, (std::vector<std::string>{"a", "-v", "--fs"}));
    EXPECT_TRUE(calls.empty());
}

// nopts 0 makes every option unknown even though the table pointer is valid.
TEST_F(OptionParser, EmptyTableKnowsNoOption) {
    ParseRun run = parse({"-v", "--verbose"}, 0, false, table, 0);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "prog: Unknown short option 'v' in argument '-v'\n"
                       "prog: Unknown long option '--verbose'\n");
}

// Missing required options are reported after the arguments are processed, one line each in table
// order; with stop set only the first is reported.
TEST_F(OptionParser, RequiredOptions) {
    const KWOptArg req[] = {
        {0, 'a', "alpha", "First", KWOPT_REQUIRED},
        {1, 'b', "beta", "Second", KWOPT_REQUIRED | KWOPT_HAS_ARG},
    };
    ParseRun run = parse({}, 0, false, req, 2);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "prog: Option -a (--alpha) is required.\n"
                       "prog: Option -b (--beta) is required.\n");
    run = parse({}, 1, false, req, 2);
    EXPECT_EQ(run.err, "prog: Option -a (--alpha) is required.\n");
    run = parse({"-a", "--beta=1"}, 0, false, req, 2);
    EXPECT_EQ(run.result, 1);
    // A value that failed its check does not count as given.
    run = parse({"-a", "-b"}, 0, false, req, 2);
    EXPECT_EQ(run.err, "prog: Option '-b ARG' (--beta=ARG) requires an argument!\n"
                       "prog: Option -b (--beta) is required.\n");
}

// Both help listings go to one temporary file, which is read back and compared as a whole; the
// 1024-byte buffer is cut to the bytes actually read. The expected text shows the layout:
// descriptions get a trailing period, required options are marked [*], a missing short or long
// name leaves its column blank, and a long name wider than its column pushes the description
// right.
TEST_F(OptionParser, HelpListLayout) {
    const KWOptArg help[] = {
        {0, '?', "help", "Show this help", 0},
        {1, 'x', "extra", "Needs a value", KWOPT_HAS_ARG | KWOPT_REQUIRED},
        {2, 0, "opt", "Maybe", KWOPT_HAS_ARG | KWOPT_ARG_OPTIONAL},
        {3, 's', nullptr, "Short", KWOPT_ARG_OPTIONAL},
        {4, 'l', "averyveryverylongname", "Long", 0},
    };
    FILE* f = tmpfile();
    kw_args_help(f, help, 5);
    kw_args_help(f, help, 0);
    std::string text(1024, '\0');
    rewind(f);
    text.resize(fread(&text[0], 1, text.size(), f));
    fclose(f);
    EXPECT_EQ(text, "  -?,  --help             Show this help.\n"
                    "  -x,  --extra=ARG        Needs a value. [*]\n"
                    "       --opt[=ARG]        Maybe.\n"
                    "  -s,                     Short.\n"
                    "  -l,  --averyveryverylongname  Long.\n"
                    "(Options marked with [*] are required)\n");
}

// The field tools' command lines: the shared layer's rules (a second value,
// an option that needs one of several, a mistyped option named before the
// required one it hid, rates and counts with their reasons), and every tool
// as typed: each usage error exits 2 naming its option, --help and
// --version exit 0.
#include "tests/support/temp_dir.h"
#include "tests/tools/line-decode/decoder_run.h"
#include "tools/tool-cli/tool_cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using linedecodetest::run_program;

// Carries the outcome of one parse() call to the table test: whether the program may go on, the
// exit status and what was printed on stderr.
struct Parsed {
    bool go_on = false;
    // The start value is no real exit status, so a refusal that forgot to set it cannot pass for
    // the 2 the test expects.
    int status = -1;
    std::string err;
};

// A small program of the tools' kind: --save needing --from or --to, a
// required --state, a rate and a count.
Parsed parse(std::vector<std::string> args)
{
    // The name opens the expected messages ("prog: --save: ..."); parse() puts the same word in
    // front of the arguments as argv[0].
    CLI::App app{"test program", "prog"};
    toolcli::tool_cli_init(app);
    // CLI11 writes through references to these variables, so they must live until the parse is
    // over. The "x" in state does not satisfy required(): with no arguments the parse still ends
    // in "--state is required".
    std::string save, from, to, state = "x";
    unsigned baud = 0;
    double minutes = 0;
    CLI::Option* save_option = app.add_option("--save", save)->check(toolcli::tool_cli_not_empty());
    const CLI::Option* from_option = app.add_option("--from", from);
    const CLI::Option* to_option = app.add_option("--to", to);
    // One of the two is enough and both together are fine; --save with neither is refused, as the
    // first three rows of the table show.
    toolcli::tool_cli_needs_any(save_option, {from_option, to_option});
    // The rate must fit an unsigned: 115200 is taken, while 4294967296, one above the 32-bit
    // maximum, is reported as out of range instead of wrapping to 0.
    toolcli::tool_cli_add_baud(app, "--baud", &baud, "rate");
    app.add_option("--minutes", minutes)->check(toolcli::tool_cli_positive());
    app.add_option("--state", state)->required();
    // This must come before the pointers are gathered: inserting moves the strings, and pointers
    // taken earlier would no longer point at them. args is a copy, so the caller's table row stays
    // as it was.
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Parsed p;
    // Capturing spans the parse alone. GetCapturedStderr() ends it, so a return between the two
    // would leave stderr captured for the tests that follow.
    testing::internal::CaptureStderr();
    p.go_on = toolcli::tool_cli_parse(app, static_cast<int>(argv.size()), argv.data(), &p.status);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(ToolCli, UsageErrorsNameTheOptionAndWhy)
{
    struct Case {
        std::vector<std::string> args;
        const char* says;  // "" for a line that is taken
    };
    const Case cases[] = {
        {{"--state", "s", "--save", "f", "--to", "t"}, ""},
        {{"--state", "s", "--save", "f", "--from", "a", "--to", "t"}, ""},
        {{"--state", "s", "--save", "f"}, "prog: --save: needs --from or --to\n"},
        {{"--state", "s", "--from", "a", "--save", "f", "--save", "g"}, "prog: --save: At Most 1 required but received 2\n"},
        {{"--state", "s", "--from", "a", "--save", ""}, "prog: --save: must not be empty\n"},
        {{"--savee", "f"}, "prog: these arguments were not expected: --savee f\n"},
        {{}, "prog: --state is required\n"},
        {{"--state", "s", "--baud", "115200"}, ""},
        {{"--state", "s", "--baud", "9600x"}, "prog: --baud: a rate is digits only, e.g. 115200, not \"9600x\"\n"},
        {{"--state", "s", "--baud", "-1"}, "prog: --baud: a rate is digits only"},
        {{"--state", "s", "--baud", "4294967296"}, "prog: --baud: the rate 4294967296 is out of range\n"},
        {{"--state", "s", "--minutes", "0.5"}, ""},
        {{"--state", "s", "--minutes", "0"}, "prog: --minutes: a number above 0, not \"0\"\n"},
        {{"--state", "s", "--minutes", "inf"}, "prog: --minutes: a number above 0, not \"inf\"\n"},
        {{"--state", "s", "--minutes", "2m"}, "prog: --minutes: a number above 0, not \"2m\"\n"},
    };
    // Each row gets a fresh CLI::App from parse(), so the count of a repeated option never carries
    // over to the next row.
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        const std::string line = ::testing::PrintToString(c.args);
        if (*c.says == '\0') {
            EXPECT_TRUE(p.go_on) << line << ": " << p.err;
            EXPECT_EQ(p.err, "") << line;
            continue;
        }
        EXPECT_FALSE(p.go_on) << line;
        EXPECT_EQ(p.status, 2) << line;
        // rfind with position 0 matches at the start alone, so this is a prefix test: a row may
        // give just the beginning of its message, as the one for "--baud -1" does.
        EXPECT_EQ(p.err.rfind(c.says, 0), 0u) << line << ": " << p.err;
        EXPECT_NE(p.err.find("Run with --help"), std::string::npos) << line;
    }
}

// The soak brings a whole unit up once its line is taken: should a case
// here ever pass, it does so in a network namespace of its own.
std::vector<std::string> soak_args(std::vector<std::string> args)
{
    // The "--" ends unshare's own options, so that what follows is the soak program and its
    // arguments. The user namespace with a mapped root is what lets an ordinary user create the
    // network namespace.
    args.insert(args.begin(), {"--user", "--map-root-user", "--net", "--", KESTRIM7_SOAK});
    return args;
}

// One command as typed, with a piece of the text its stderr must contain; unlike in the table
// above, the piece may stand anywhere in it.
struct ToolLine {
    const char* program;
    std::vector<std::string> args;
    const char* says;
};

TEST(ToolCli, EveryToolsUsageErrorExitsTwoNamingItsOption)
{
    testsupport::TempDir dir;
    // The tools are given this path but must not create it: the check after the loop shows that a
    // refused line left nothing on disk.
    const std::string state = dir.file("state");
    const ToolLine lines[] = {
        {KESTRIM7_VIRTUAL_SAMPLE, {}, "A subcommand is required"},
        {KESTRIM7_VIRTUAL_SAMPLE, {"bake", state}, "not expected: bake"},
        {KESTRIM7_VIRTUAL_SAMPLE, {"make", state}, "PANEL_LINE is required"},
        {KESTRIM7_VIRTUAL_SAMPLE, {"feed", state, "--redis-port", "70000"}, "--redis-port: Value 70000 not in range"},
        {KESTRIM7_VIRTUAL_SAMPLE, {"feed", state, "--every-ms", "50"}, "--every-ms: Value 50 not in range"},
        {KESTRIM7_VIRTUAL_SAMPLE, {"feed", state, "--every-ms", "100", "--every-ms", "200"}, "--every-ms: At Most 1"},
        {KESTRIM7_VIRTUAL_SAMPLE, {"make", state, "/dev/ttyS1", "--every-ms", "200"}, "not expected: --every-ms 200"},
        {"unshare", soak_args({}), "--state is required"},
        {"unshare", soak_args({"--state", state, "--minutes", "0"}), "--minutes: a number above 0"},
        {"unshare", soak_args({"--state", state, "--seed", "-1"}), "--seed"},
        {"unshare", soak_args({"--state", state, "--alarms", "many"}), "--alarms"},
        {"unshare", soak_args({"--state", state, "--state", state}), "--state: At Most 1"},
        {"unshare", soak_args({"--state", state, "--minute", "1"}), "not expected: --minute 1"},
        {KESTRIM7_SERIAL_CHECK, {"/dev/ttyUSB0"}, "BAUD is required"},
        {KESTRIM7_SERIAL_CHECK, {"/dev/ttyUSB0", "9600x"}, "BAUD: a rate is digits only"},
        {KESTRIM7_LINE_DECODE, {"--raw", "--hex"}, "--raw excludes --hex"},
    };
    for (const ToolLine& l : lines) {
        const std::string line = std::string(l.program) + " " + ::testing::PrintToString(l.args);
        const linedecodetest::Decoded r = run_program(dir, l.program, l.args);
        EXPECT_EQ(r.status, 2) << line << ": " << r.err;
        EXPECT_NE(r.err.find(l.says), std::string::npos) << line << ": " << r.err;
        // Usage errors belong on stderr alone, so that a caller who pipes a tool's output never
        // reads an error as data.
        EXPECT_EQ(r.out, "") << line;
    }
    EXPECT_FALSE(dir.exists("state")) << "a wrong command line made the state folder";
}

TEST(ToolCli, EveryToolAnswersHelpAndVersion)
{
    testsupport::TempDir dir;
    struct Tool {
        // The name is kept apart from the program because the soak is started through unshare, yet
        // its help and version must give its own name.
        std::string name;
        std::string program;
        std::vector<std::string> lead;  // arguments before the option
    };
    const Tool tools[] = {
        {"kestrim7-line-decode", KESTRIM7_LINE_DECODE, {}},
        {"kestrim7-virtual-sample", KESTRIM7_VIRTUAL_SAMPLE, {}},
        {"kestrim7-soak", "unshare", soak_args({})},
        {"kestrim7-serial-check", KESTRIM7_SERIAL_CHECK, {}},
    };
    for (const Tool& t : tools) {
        std::vector<std::string> args = t.lead;
        args.push_back("--help");
        linedecodetest::Decoded r = run_program(dir, t.program, args);
        EXPECT_EQ(r.status, 0) << t.name << ": " << r.err;
        // The space after the name makes the match end there, so a longer name that merely starts
        // the same would fail.
        EXPECT_NE(r.out.find("Usage: " + t.name + " "), std::string::npos) << t.name << ": " << r.out;
        EXPECT_NE(r.out.find("--version"), std::string::npos) << t.name;
        // Replaces the "--help" pushed above and leaves the lead arguments, which the soak needs,
        // in place.
        args.back() = "--version";
        r = run_program(dir, t.program, args);
        EXPECT_EQ(r.status, 0) << t.name << ": " << r.err;
        EXPECT_EQ(r.out.rfind(t.name + " (kestrim7) ", 0), 0u) << t.name << ": " << r.out;
        EXPECT_EQ(r.err, "") << t.name;
    }
    // Help is answered with status 0 although no state folder is given, so it takes precedence
    // over what the subcommand would otherwise ask for.
    const linedecodetest::Decoded feed = run_program(dir, KESTRIM7_VIRTUAL_SAMPLE, {"feed", "--help"});
    EXPECT_EQ(feed.status, 0);
    EXPECT_NE(feed.out.find("--redis-port"), std::string::npos) << "a subcommand's help is its own: " << feed.out;
}

}  // namespace

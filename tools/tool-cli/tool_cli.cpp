/*
 * Wraps CLI11 so that programs set up, parse and report their command lines through the same few
 * calls. A program runs the init call first, adds its options, then parses; CLI11's parse
 * exceptions end here and come out as a return value and an exit status. The option helpers attach
 * validators, which accept a value by returning an empty string and refuse it by returning the
 * reason, which the parse error then carries to standard error.
 */
#include "tools/tool-cli/tool_cli.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifndef KESTRIM7_VERSION
#error "KESTRIM7_VERSION must name the project's version"
#endif

namespace toolcli {

namespace {

// CLI11 looks for a missing required option before it looks at the words it
// did not know, and lists those backwards: a mistyped option is what hid the
// required one, so it is named first, in the order typed.
std::string why_refused(const CLI::App& app, const CLI::ParseError& error)
{
    const bool unknown_first = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr ||
                               dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
    const std::vector<std::string> unknown = app.remaining(true);
    if (!unknown_first || unknown.empty()) return error.what();
    std::string words;
    for (const std::string& word : unknown) words += (words.empty() ? "" : " ") + word;
    return std::string(unknown.size() == 1 ? "this argument was" : "these arguments were") +
           " not expected: " + words;
}

}  // namespace

void tool_cli_init(CLI::App& app)
{
    app.set_version_flag("--version", app.get_name() + " (kestrim7) " KESTRIM7_VERSION);
    // CLI11 copies these defaults into each option as it is added, so this must run before the
    // program adds its own options.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

bool tool_cli_parse(CLI::App& app, int argc, char** argv, int* exit_status)
{
    // The help and version exceptions derive from ParseError, so their handlers must stand before
    // the general one, or asking for help would end as a usage error.
    try {
        app.parse(argc, argv);
        return true;
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        *exit_status = 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        *exit_status = 0;
    } catch (const CLI::CallForVersion&) {
        std::printf("%s\n", app.version().c_str());
        *exit_status = 0;
    } catch (const CLI::ParseError& error) {
        *exit_status = tool_cli_usage_error(app, why_refused(app, error));
    }
    return false;
}

int tool_cli_usage_error(const CLI::App& app, const std::string& why)
{
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", app.get_name().c_str(), why.c_str());
    return 2;
}

CLI::Option* tool_cli_add_baud(CLI::App& app, const std::string& name, unsigned* baud, const std::string& help)
{
    const CLI::Validator rate(
        [](std::string& text) -> std::string {
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                return "a rate is digits only, e.g. 115200, not \"" + text + "\"";
            // UINT_MAX has ten digits where unsigned int is 32 bits wide, so 4294967295 passes; a
            // longer text is refused by its length alone, even one padded with zeros.
            if (text.size() > 10 || std::strtoul(text.c_str(), nullptr, 10) > UINT_MAX)
                return "the rate " + text + " is out of range";
            return "";
        },
        "", "rate");
    return app.add_option(name, *baud, help)->check(rate)->type_name("N");
}

void tool_cli_needs_any(CLI::Option* option, const std::vector<const CLI::Option*>& any)
{
    // Three options read as "--a, --b or --c": "or" stands before the last, a comma before those
    // between.
    std::string names;
    for (size_t i = 0; i < any.size(); ++i)
        names += (i == 0 ? "" : i + 1 == any.size() ? " or " : ", ") + any[i]->get_name();
    // Validators run once the whole line is parsed, so every count is known.
    option->check(CLI::Validator(
        [any, names](std::string&) -> std::string {
            for (const CLI::Option* other : any)
                if (other->count() > 0) return "";
            return "needs " + names;
        },
        "", "needs any"));
}

CLI::Validator tool_cli_positive()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so "1x" fails on *end. NaN fails
            // because it is not above 0, and "1e999" overflows to infinity.
            if (text.empty() || *end != '\0' || !(value > 0) || !std::isfinite(value))
                return "a number above 0, not \"" + text + "\"";
            return "";
        },
        "", "positive");
}

CLI::Validator tool_cli_not_empty()
{
    return CLI::Validator([](std::string& text) -> std::string { return text.empty() ? "must not be empty" : ""; },
                          "", "not empty");
}

}  // namespace toolcli

#include "tools/tool-cli/tool_cli.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#ifndef KESTRIM7_VERSION
#error "KESTRIM7_VERSION must name the project's version"
#endif

namespace toolcli {

void tool_cli_init(CLI::App& app)
{
    app.set_version_flag("--version", app.get_name() + " (kestrim7) " KESTRIM7_VERSION);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

bool tool_cli_parse(CLI::App& app, int argc, char** argv, int* exit_status)
{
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
        std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", app.get_name().c_str(), error.what());
        *exit_status = 2;
    }
    return false;
}

CLI::Option* tool_cli_add_baud(CLI::App& app, const std::string& name, unsigned* baud, const std::string& help)
{
    const CLI::Validator rate(
        [](std::string& text) -> std::string {
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                return "a rate is digits only, e.g. 115200, not \"" + text + "\"";
            if (text.size() > 10 || std::strtoul(text.c_str(), nullptr, 10) > UINT_MAX)
                return "the rate " + text + " is out of range";
            return "";
        },
        "", "rate");
    return app.add_option(name, *baud, help)->check(rate)->type_name("N");
}

}  // namespace toolcli

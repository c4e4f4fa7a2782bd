#pragma once
// The field tools' command lines, on CLI11, all alike: --help and --version,
// an error that names the option and why, a single option given twice
// refused, and exit status 2 for every usage error.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace toolcli {

// An application named `name` (the program's name as typed) with the
// project's --version and single options that refuse a second value.
void tool_cli_init(CLI::App& app);

// Parses argv. True when the program goes on; false when it must end with
// *exit_status: 0 after --help or --version (printed on standard output),
// 2 after a usage error (printed on standard error as "NAME: WHY", then a
// pointer to --help).
bool tool_cli_parse(CLI::App& app, int argc, char** argv, int* exit_status);

// A usage error the program finds after parsing (two options naming one
// device, say), reported as the parser's own are. Returns 2.
int tool_cli_usage_error(const CLI::App& app, const std::string& why);

// A line rate: digits only (strtoul alone would take "-1" as a huge rate),
// within an unsigned int. Whether the panel offers it is the port's check.
CLI::Option* tool_cli_add_baud(CLI::App& app, const std::string& name, unsigned* baud, const std::string& help);

// Refuses `option` given without at least one of `any` ("--save: needs
// --from-panel, --to-panel or --serial"); CLI11's needs() asks for all.
void tool_cli_needs_any(CLI::Option* option, const std::vector<const CLI::Option*>& any);

// A finite number above 0 ("0", "-1", "inf" and "x" refused with their reason).
CLI::Validator tool_cli_positive();

// Refuses an empty value, which would otherwise read as the option left out.
CLI::Validator tool_cli_not_empty();

}  // namespace toolcli

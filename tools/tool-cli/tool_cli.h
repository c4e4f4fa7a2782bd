#pragma once
// The field tools' command lines, on CLI11, all alike: --help and --version,
// an error that names the option and why, a single option given twice
// refused, and exit status 2 for every usage error.
#include <CLI/CLI.hpp>

#include <string>

namespace toolcli {

// An application named `name` (the program's name as typed) with the
// project's --version and single options that refuse a second value.
void tool_cli_init(CLI::App& app);

// Parses argv. True when the program goes on; false when it must end with
// *exit_status: 0 after --help or --version (printed on standard output),
// 2 after a usage error (printed on standard error as "NAME: WHY", then a
// pointer to --help).
bool tool_cli_parse(CLI::App& app, int argc, char** argv, int* exit_status);

// A line rate: digits only (strtoul alone would take "-1" as a huge rate),
// within an unsigned int. Whether the panel offers it is the port's check.
CLI::Option* tool_cli_add_baud(CLI::App& app, const std::string& name, unsigned* baud, const std::string& help);

}  // namespace toolcli

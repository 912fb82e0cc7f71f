// The command-line conventions of songtool around CLI11: help with no command and through
// `songtool help [COMMAND]`, --version, and usage errors (a short usage on standard error, exit
// status 2) for anything the parser refuses. Used by main() only, on the main thread.
#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>

namespace corv::songtool {

// The help subcommand; its optional COMMAND argument lands in `topic`.
CLI::App* addHelpCommand(CLI::App& app, std::string& topic);

// Parses the command line. Returns the exit status when parsing already decided the outcome
// (help or version printed, usage error reported), or -1 when a command is to run.
int parseCommandLine(CLI::App& app, int argc, char** argv, std::ostream& out, std::ostream& err);

// A usage error found after parsing: the message and the usage of `command` (the whole tool's
// when it is the tool itself) on `err`; returns the usage exit status.
int usageError(const CLI::App& command, const std::string& message, std::ostream& err);

// Help for the whole tool or one command, when the help command was given (-1 otherwise).
int helpCommand(const CLI::App& app, const std::string& topic, std::ostream& out,
                std::ostream& err);

}  // namespace corv::songtool

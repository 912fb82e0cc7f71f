/*
 * Wraps CLI11 parsing so that every outcome of a command line ends in an exit status.
 * parseCommandLine checks the first argument against the registered subcommand names before CLI11
 * sees it, lets CLI11 print help and version, and turns any other parse error into usageError with
 * the usage of the command involved. usageError shows one command's usage when the App has a
 * parent, and the whole tool's short usage otherwise. helpCommand serves the help subcommand,
 * whose topic string addHelpCommand binds and parsing fills in.
 */
#include "tools/songtool/cli_conventions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "tools/songtool/commands.h"
#include "tools/songtool/compiler/suggestions.h"
#include "tools/songtool/input_kind.h"

namespace corv::songtool {
namespace {

// The always-true filter asks for every registered subcommand, not only the ones selected on the
// command line.
std::vector<std::string> commandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  return names;
}

std::string upper(std::string s) {
  // Each byte goes through unsigned char because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One command's usage line: its arguments, its required options, then [OPTIONS].
std::string commandUsage(const CLI::App& command) {
  std::string s = "usage: songtool " + command.get_name();
  bool optional = false;
  for (const CLI::Option* opt : command.get_options()) {
    // Positionals are upper-cased and bracketed unless required: a required "input" and an
    // optional "out" give " INPUT [OUT]".
    if (opt->get_positional()) {
      const std::string arg = upper(opt->get_name(true));
      s += opt->get_required() ? " " + arg : " [" + arg + "]";
    } else if (opt->get_required()) {
      // A required option is shown by its first short name when it has one, else its first long
      // name, followed by that long name in capitals when it takes a value.
      const std::string flag =
          opt->get_snames().empty() ? "--" + opt->get_lnames().front() : "-" + opt->get_snames()[0];
      s += " " + flag +
           (opt->get_type_size() != 0 && !opt->get_lnames().empty()
                ? " " + upper(opt->get_lnames().front())
                : "");
    } else if (opt->get_name() != "--help") {
      optional = true;
    }
  }
  if (optional) s += " [OPTIONS]";
  return s + "\n       songtool help " + command.get_name() + " describes it\n";
}

std::string shortUsage(const CLI::App& app) {
  std::string s = "usage: songtool COMMAND [ARGS...]   (commands:";
  for (const std::string& nm : commandNames(app)) s += " " + nm;
  return s + ")\n       songtool help [COMMAND] describes them; songtool --version\n";
}

}  // namespace

int usageError(const CLI::App& command, const std::string& message, std::ostream& err) {
  // The message may quote argument text, so its control bytes are escaped before they reach the
  // terminal; a command without a parent is the tool itself and gets the list of commands.
  err << "songtool: " << escapeControlBytes(message) << "\n"
      << (command.get_parent() != nullptr ? commandUsage(command) : shortUsage(command));
  return EXIT_USAGE;
}

CLI::App* addHelpCommand(CLI::App& app, std::string& topic) {
  auto* help = app.add_subcommand("help", "describe songtool or one of its commands");
  help->add_option("command", topic, "the command to describe");
  return help;
}

int parseCommandLine(CLI::App& app, int argc, char** argv, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> names = commandNames(app);
  // An argument starting with '-' is left to CLI11 (so --version and --help still work); any other
  // first word must name a command.
  if (argc >= 2 && argv[1][0] != '-' &&
      std::find(names.begin(), names.end(), argv[1]) == names.end()) {
    // CLI11 would call an unknown command an unexpected argument.
    const std::string name = argv[1];
    return usageError(app, "unknown command " + songtool::quoted(name) + suggest(name, names), err);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // CLI11's exit() prints the help or version and gives the status to return.
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    // A mistake within a command shows that command's usage.
    const bool inCommand =
        argc >= 2 && std::find(names.begin(), names.end(), argv[1]) != names.end();
    return usageError(inCommand ? *app.get_subcommand(argv[1]) : app, e.what(), err);
  }
  // No command selected (no arguments at all) prints the full help and succeeds.
  if (app.get_subcommands().empty()) {
    out << app.help();
    return EXIT_SUCCESS;
  }
  // -1 tells main() that a selected command is to run.
  return -1;
}

int helpCommand(const CLI::App& app, const std::string& topic, std::ostream& out,
                std::ostream& err) {
  if (topic.empty()) {
    // app.help() would describe the help command itself, the one selected.
    out << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    return EXIT_SUCCESS;
  }
  const std::vector<std::string> names = commandNames(app);
  // An unknown topic is reported against the root app, so the short usage with all command names
  // follows it.
  if (std::find(names.begin(), names.end(), topic) == names.end())
    return usageError(app, "unknown command " + songtool::quoted(topic) + suggest(topic, names),
                      err);
  out << app.get_subcommand(topic)->help();
  return EXIT_SUCCESS;
}

}  // namespace corv::songtool

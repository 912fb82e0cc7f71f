#include "tools/songtool/command_outputs.h"

namespace corv::songtool {
namespace {

std::string inputName(const std::string& input) {
  return input == "-" ? "(standard input)" : input;
}

}  // namespace

CommandOutputs::CommandOutputs(const std::string& input)
    : input_(input), inputIdentity_(io::fileIdentity(input, io::Dash::StandardInput)) {}

bool CommandOutputs::claim(const std::string& path, const std::string& option, std::string& error) {
  const io::FileIdentity id = io::fileIdentity(path, io::Dash::StandardOutput);
  const std::string name = path == "-" ? "standard output" : path;
  // A character device stores nothing: it may be the input too (the terminal for "-" in and
  // out), and take several outputs (-o /dev/null --png /dev/null).
  if (id.characterDevice) {
    claimed_.push_back({id, path, option});
    return true;
  }
  if (id.known() && inputIdentity_.exists && id == inputIdentity_) {
    error = "cannot write " + name + " (" + option + "): it is the input " + inputName(input_) +
            (path == input_ || input_ == "-" ? "" : " under another name") +
            ", which would be lost; write the output to another file";
    return false;
  }
  if (id.known()) {
    for (const Claimed& c : claimed_) {
      if (c.identity == id) {
        error = "cannot write " + name + " (" + option + "): " + c.option + " already writes " +
                (c.path == path ? "it" : "that file, as " + c.path) +
                "; give each output a file of its own";
        return false;
      }
    }
  }
  claimed_.push_back({id, path, option});
  return true;
}

io::OutputFile* CommandOutputs::open(const std::string& path, const std::string& option,
                                     std::string& error) {
  if (!claim(path, option, error)) return nullptr;
  io::OutputFile file;
  if (!file.open(path, error)) return nullptr;
  files_.push_back(std::move(file));
  return &files_.back();
}

bool CommandOutputs::commitAll(std::string& error) {
  for (io::OutputFile& f : files_) {
    if (!f.commit(error)) return false;
  }
  return true;
}

}  // namespace corv::songtool

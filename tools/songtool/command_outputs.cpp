/*
 * Checks that the outputs of one command are distinct from its input and from one another by file
 * identity, then keeps the opened output files until commitAll commits them. claim does the
 * identity checks alone and records the path; open claims first, then opens an io::OutputFile held
 * in a deque.
 */
#include "tools/songtool/command_outputs.h"

namespace corv::songtool {
namespace {

std::string inputName(const std::string& input) {
  return input == "-" ? "(standard input)" : input;
}

}  // namespace

// The input's identity is taken once, with "-" meaning standard input, so every later claim
// compares against it.
CommandOutputs::CommandOutputs(const std::string& input)
    : input_(input), inputIdentity_(io::fileIdentity(input, io::Dash::StandardInput)) {}

Status CommandOutputs::claim(const std::string& path, const std::string& option) {
  const io::FileIdentity id = io::fileIdentity(path, io::Dash::StandardOutput);
  const std::string name = path == "-" ? "standard output" : path;
  // A character device stores nothing: it may be the input too (the terminal for "-" in and
  // out), and take several outputs (-o /dev/null --png /dev/null).
  if (id.characterDevice) {
    claimed_.push_back({id, path, option});
    return {};
  }
  // The message adds "under another name" only when the paths differ and the input is not "-":
  // input song.yaml claimed as ./song.yaml reads "it is the input song.yaml under another name".
  if (id.known() && inputIdentity_.exists && id == inputIdentity_) {
    return Status::io("cannot write " + name + " (" + option + "): it is the input " +
                      inputName(input_) +
                      (path == input_ || input_ == "-" ? "" : " under another name") +
                      ", which would be lost; write the output to another file");
  }
  // An identity that is not known cannot be compared, so such a path is recorded without the
  // duplicate check.
  if (id.known()) {
    for (const Claimed& c : claimed_) {
      if (c.identity == id) {
        return Status::io("cannot write " + name + " (" + option + "): " + c.option +
                          " already writes " + (c.path == path ? "it" : "that file, as " + c.path) +
                          "; give each output a file of its own");
      }
    }
  }
  claimed_.push_back({id, path, option});
  return {};
}

Result<io::OutputFile*> CommandOutputs::open(const std::string& path, const std::string& option) {
  // Claiming first means a refused path is never opened.
  if (Status claimed = claim(path, option); !claimed.ok()) return claimed;
  io::OutputFile file;
  if (Status opened = file.open(path); !opened.ok()) return opened;
  // A deque keeps earlier elements in place on push_back, so pointers handed out by open stay
  // valid as more outputs open.
  files_.push_back(std::move(file));
  return &files_.back();
}

Status CommandOutputs::commitAll() {
  for (io::OutputFile& f : files_) {
    // The first failing commit stops the loop; the outputs after it are not committed.
    if (Status committed = f.commit(); !committed.ok()) return committed;
  }
  return {};
}

}  // namespace corv::songtool

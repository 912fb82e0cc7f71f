// The files one songtool command writes, checked together before any work: none may be the
// command's input (the same file under any name: a symbolic or hard link counts), no two may be
// the same file, and each must be writable. Each output is then written in full and only put in
// place once every one of them is, so a failed command leaves no new output behind.
// One command's outputs, on one thread.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/base/status.h"
#include "io/file_identity.h"
#include "io/output_file.h"

namespace corv::songtool {

class CommandOutputs {
 public:
  // `input`: the file the command reads ("-": standard input).
  explicit CommandOutputs(const std::string& input);

  // Opens an output named by `option` (e.g. "-o", "--png") for messages. An error (Io) when it is
  // the input or an output already claimed, or cannot be written.
  Result<io::OutputFile*> open(const std::string& path, const std::string& option);
  // Claims a path that something else writes (a stem file): only the identity checks.
  Status claim(const std::string& path, const std::string& option);

  // Puts every written output in place (after each one's write() succeeded).
  Status commitAll();
  // Removes what the outputs made so far, as their destruction would (before an exit that runs
  // no destructors).
  void discardAll() { files_.clear(); }

 private:
  struct Claimed {
    io::FileIdentity identity;
    std::string path;
    std::string option;
  };
  std::string input_;
  io::FileIdentity inputIdentity_;
  std::vector<Claimed> claimed_;
  std::deque<io::OutputFile> files_;  // stable addresses
};

}  // namespace corv::songtool

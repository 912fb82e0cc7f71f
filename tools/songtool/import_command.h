// `songtool import`: a Standard MIDI File to a song in the text format, with a report of what
// quantising moved and what did not fit. The song is compiled before it is written, so the
// command never leaves a song that does not compile cleanly; it never replaces its input, nor an
// existing file unless that file is named with -o. Runs on the calling thread; one import at a
// time (the MIDI reader captures libsmf's log).
#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>

#include "tools/songtool/import_arrange.h"

namespace corv::songtool {

struct ImportRequest {
  std::string input;   // a MIDI file, or "-" for standard input
  std::string output;  // empty: the input's name with ".yaml" ("-" input: standard output)
  ImportOptions options;
};

// The report goes to `err`; returns the exit status.
int importCommand(const ImportRequest& request, std::ostream& err);

// The subcommand and its options, filling `request` when parsed.
CLI::App* addImportCommand(CLI::App& app, ImportRequest& request);

}  // namespace corv::songtool

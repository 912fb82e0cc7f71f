// The songtool commands as functions: each reports to the given streams and returns the process
// exit status, so tests run them without a process.
#pragma once

#include <ostream>
#include <string>

#include "tools/songtool/render_command.h"

namespace corv::songtool {

enum class CompileFormat { Binary, Cpp };
// Combined: the form that round-trips every stream; PerTrack: each track's own patterns and
// order, for a stream that this form gives back exactly (else an error says why not).
enum class DumpForm { Combined, PerTrack };

// The exit status of a command line the tools cannot run (a usage error).
constexpr int EXIT_USAGE = 2;

struct SongOptions {
  bool warningsAreErrors = false;  // --Werror
};

// Each input is told by its content: a song (YAML text) is compiled first, a stream is read as it
// is; a WAV or empty file is an error.
int compileCommand(const std::string& input, const std::string& output, CompileFormat format,
                   std::ostream& err, const SongOptions& options = {});
int dumpCommand(const std::string& input, std::ostream& out, std::ostream& err,
                DumpForm form = DumpForm::Combined, const SongOptions& options = {});
int infoCommand(const std::string& input, std::ostream& out, std::ostream& err,
                const SongOptions& options = {});
// A stream whose instrument format byte the loader rejects ends the process with status -1, as
// the programs do. The level report goes to `err`, and as JSON to `out` when asked for.
int renderCommand(const std::string& input, const RenderRequest& request, const std::string& output,
                  std::ostream& out, std::ostream& err);
// Every kind, one kind (`kind`: a name in any case or a code) or, with `markdown`, the tables of
// docs/song-format.md. An unknown kind is a usage error.
int kindsCommand(const std::string& kind, bool markdown, std::ostream& out, std::ostream& err);

// The C++ source that embeds `bytes` as corv::embeddedSong().
std::string embeddedSource(const std::vector<uint8_t>& bytes, const std::string& origin);

}  // namespace corv::songtool

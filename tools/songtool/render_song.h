// The core of `songtool render` on a song already loaded, into outputs the caller opened: the
// section asked for, then the render, stems and picture written and put in place together, and
// the level report. `songtool render` runs it on its input; the studio's export runs it on the
// text being edited, so an export has the same bytes as the command with the same options.
// Threading: runs on the calling thread (and the engine's workers); one render per call.
#pragma once

#include <functional>
#include <string>

#include "engine/engine.h"
#include "io/output_file.h"
#include "tools/analysis/level_report.h"
#include "tools/songtool/command_outputs.h"
#include "tools/songtool/render_command.h"
#include "tools/songtool/song_input.h"

namespace corv::songtool {

struct RenderControl {
  // Asked after every run of Blocks and before the outputs go in place: true stops the render,
  // and nothing is left of its outputs.
  std::function<bool()> interrupted;
  // The engine's data faults (the command ends the process there, as the programs do).
  DataFaultHandler onDataFault;
  bool progressBar = true;  // on standard error, when it is a terminal
};

enum class RenderOutcome {
  Done,
  Failed,          // message: what went wrong
  Interrupted,     // by RenderControl::interrupted
  Rejected,        // message: the loader rejects the stream
  RejectedFormat,  // the same, for an instrument format the loader does not read
};

struct RenderResult {
  RenderOutcome outcome = RenderOutcome::Done;
  std::string message;
  analysis::LevelReport report;
};

// `title` names the song in messages and on the picture. `renderFile` (the render in the request's
// format) and `pngFile` may be null; stems go to request.stemsDir when it is set, claimed among
// `outputs`.
RenderResult renderLoadedSong(const LoadedInput& in, const std::string& title,
                              const RenderRequest& request, CommandOutputs& outputs,
                              io::OutputFile* renderFile, io::OutputFile* pngFile,
                              const RenderControl& control);

}  // namespace corv::songtool

/*
 * Runs `songtool import` from the command line in a fixed order: the output path is settled first,
 * then the bytes are read, parsed into a MidiFile and arranged, the report is printed, and the
 * song text is compiled as a check before it is written. Each failure prints one escaped line to
 * `err` and returns EXIT_FAILURE, so nothing is written unless every earlier step succeeded.
 * addImportCommand fills the ImportRequest that importCommand later reads, so parsing must finish
 * before the call.
 */
#include "tools/songtool/import_command.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tools/songtool/file_io.h"
#include "tools/songtool/import_midi_file.h"
#include "tools/songtool/import_song_text.h"
#include "tools/songtool/input_kind.h"
#include "tools/songtool/song_compiler.h"

namespace corv::songtool {
namespace {

namespace fs = std::filesystem;

// symlink_status does not follow links, so a dangling link at the path counts as existing; an
// error from the status call reads as not existing.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Where the song goes, or an empty string after reporting why it cannot.
Result<std::string> outputPath(const ImportRequest& r) {
  if (r.output.empty()) {
    if (r.input == "-") return std::string("-");
    // With no -o, song.mid becomes song.yaml beside it, and an existing file there is refused
    // rather than replaced.
    const std::string path = fs::path(r.input).replace_extension(".yaml").string();
    if (exists(path)) {
      return Status::io(path + " exists; give -o " + path + " to replace it, or another name");
    }
    return path;
  }
  std::error_code ec;
  // fs::equivalent with an error code returns false when either path is missing, so a new output
  // name passes; only an existing file that is the input itself, even under another spelling or a
  // link, is refused.
  if (r.output != "-" && r.input != "-" && fs::equivalent(r.input, r.output, ec)) {
    return Status::io("-o " + r.output + " is the MIDI file being imported; choose another output");
  }
  return r.output;
}

// Text from the file (track names) reaches the terminal only escaped, line by line.
void printLines(std::ostream& err, const std::string& text) {
  // Each line ends at a newline or at the text's end; a final newline adds no empty line, so
  // "a\n\nb\n" prints "a", "" and "b".
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    err << escapeControlBytes(std::string_view(text).substr(at, end - at)) << "\n";
    at = end + 1;
  }
}

}  // namespace

int importCommand(const ImportRequest& request, std::ostream& err) {
  // The output is settled before the input is read, so a refused name costs no read.
  const auto path = outputPath(request);
  if (!path) {
    err << escapeControlBytes("songtool: " + path.status().toString()) << "\n";
    return EXIT_FAILURE;
  }
  const std::string& output = *path;
  const std::string name = request.input == "-" ? "standard input" : request.input;

  const auto bytes = readFileBytes(request.input);
  if (!bytes) {
    err << escapeControlBytes("songtool: " + bytes.status().toString()) << "\n";
    return EXIT_FAILURE;
  }
  const auto midi = readMidiFile(*bytes, name);
  if (!midi) {
    err << escapeControlBytes(midi.status().toString()) << "\n";
    return EXIT_FAILURE;
  }

  // The header line and the report are printed before the emptiness check, so even a failed import
  // shows what was dropped.
  const ArrangedImport arranged = arrangeImport(*midi, request.options);
  printLines(err, name + ": format " + std::to_string(midi->format) + ", " +
                      std::to_string(midi->trackCount) + " MIDI track" +
                      (midi->trackCount == 1 ? "" : "s") + ", " +
                      std::to_string(midi->ticksPerBeat) + " ticks per beat, " +
                      std::to_string(midi->notes.size()) + " note" +
                      (midi->notes.size() == 1 ? "" : "s") + "\n" + formatReport(arranged.report));
  if (arranged.song.tracks.empty()) {
    err << escapeControlBytes(name + ": no note can be imported; nothing written") << "\n";
    return EXIT_FAILURE;
  }

  const std::string text = importedSongText(arranged.song, name);
  // A song the compiler refuses or warns about would be a fault of the import, not of the file.
  Diagnostics diag(output == "-" ? "imported song" : output);
  const auto compiled = compileSongText(text, diag);
  // Any collected diagnostic stops the write, not only a failed compile.
  if (!compiled || !diag.all().empty()) {
    err << "songtool: internal error: the imported song does not compile cleanly; nothing "
           "written\n";
    diag.print(err);
    return EXIT_FAILURE;
  }
  if (Status written =
          writeOutputFile(output, {{reinterpret_cast<const uint8_t*>(text.data()), text.size()}});
      !written.ok()) {
    err << escapeControlBytes("songtool: " + written.toString()) << "\n";
    return EXIT_FAILURE;
  }
  // Pluralises by count: 1 track, 2 tracks.
  const auto counted = [](size_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
  };
  // The pattern count is taken from the compiled song rather than from the arrangement.
  err << escapeControlBytes(
             "wrote " + (output == "-" ? std::string("the song to standard output") : output) +
             ": " + counted(arranged.song.tracks.size(), "track") + " and the master, " +
             counted(arranged.song.positions, "order position") + ", " +
             counted(compiled->song.patternCount(), "pattern"))
      << "\n";
  return EXIT_SUCCESS;
}

CLI::App* addImportCommand(CLI::App& app, ImportRequest& request) {
  auto* cmd = app.add_subcommand(
      "import",
      "make a song from a Standard MIDI File (format 0 or 1): a track per MIDI track and "
      "channel, notes quantised to rows that follow the file's beats, instruments from templates "
      "chosen by General MIDI program. A report of what was moved or left out follows on "
      "standard error.");
  cmd->add_option("midi", request.input, "the MIDI file (- for standard input)")->required();
  cmd->add_option("-o,--output", request.output,
                  "the song to write, replaced if it exists (- for standard output); default: "
                  "the MIDI file's name with .yaml, which must not exist yet");
  // capture_default_str shows the default of 4 in the help; --pattern-rows shows none, since its 0
  // means a size chosen from the time signature.
  cmd->add_option(
         "--rows-per-beat", request.options.rowsPerBeat,
         "rows in a beat (a quarter note); a note whose start and end round to one row is dropped")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  cmd->add_option("--pattern-rows", request.options.patternRows,
                  "rows in each pattern (default: up to 4 bars of the first time signature, at "
                  "most 255)")
      ->check(CLI::Range(1, 255));
  return cmd;
}

}  // namespace corv::songtool

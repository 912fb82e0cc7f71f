// songtool: compile, dump, inspect, render and play songs for the synthesizer. See
// docs/song-format.md.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "tools/songtool/cli_conventions.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/note_command.h"
#include "tools/songtool/import_command.h"
#include "tools/songtool/play_command.h"
#include "tools/songtool/section_options.h"
#include "tools/studio/protocol.h"
#include "tools/studio/studio_command.h"

// Defines every subcommand with CLI11, binding its options into shared variables (input, output,
// songOptions) or into its own request. After parsing, it runs the one subcommand that parsed.
int main(int argc, char** argv) {
  using namespace corv::songtool;
  CLI::App app{"songtool: compile, dump, inspect, render and play songs"};
  // Zero or one subcommand; the second bound limits a run to one.
  app.require_subcommand(0, 1);
  // SONGTOOL_VERSION must be a string literal, because it is joined to "songtool " by literal
  // concatenation.
  app.set_version_flag("--version", "songtool " SONGTOOL_VERSION);

  // input and output are shared by every subcommand, which works because at most one of them
  // parses.
  std::string input;
  std::string output;
  SongOptions songOptions;

  // Mapped to CompileFormat::Cpp only when it reads "cpp", otherwise Binary.
  std::string compileFormat = "bin";
  auto* compile = app.add_subcommand("compile", "compile a YAML song to stream bytes");
  compile->add_option("song", input, "the song (YAML text)")->required();
  compile->add_option("-o,--output", output, "output file")->required();
  compile
      ->add_option("--format", compileFormat,
                   "bin: the stream; cpp: a C++ source defining embeddedSong()")
      ->check(CLI::IsMember({"bin", "cpp"}))
      ->capture_default_str();
  // compile and info both bind --Werror to the same songOptions field.
  compile->add_flag("--Werror", songOptions.warningsAreErrors, "treat warnings as errors");

  bool perTrack = false;
  auto* dump = app.add_subcommand("dump", "print a stream (or a song's stream) as a YAML song");
  dump->add_option("stream", input, "a stream or a YAML song")->required();
  dump->add_flag("--per-track", perTrack,
                 "print each track's own patterns and order (when that form is exact)");

  auto* info = app.add_subcommand("info", "summarise a stream or a YAML song");
  info->add_option("input", input, "a stream or a YAML song")->required();
  info->add_flag("--Werror", songOptions.warningsAreErrors, "treat warnings as errors");

  RenderRequest request;
  std::string renderFormat;
  auto* render = app.add_subcommand(
      "render",
      "render a stream or a YAML song. The carried song renders its 180 s as the programs do; any "
      "other song renders one pass of its order list plus the tail (--once) unless --blocks says "
      "otherwise. A level report follows on standard error.");
  render->add_option("input", input, "a stream or a YAML song")->required();
  // Kept as a handle so it can exclude --once and so its count can be checked after parsing.
  auto* blocks = render
                     ->add_option("--blocks", request.blocks,
                                  "Blocks of 150 frames to render, from --from, wrapping round "
                                  "the order list as the programs do")
                     ->check(CLI::Range(1, 10000000));
  render
      ->add_option("--format", renderFormat,
                   "f32: raw float32 MixBlocks; wav: 16-bit stereo WAV (default: from the output "
                   "name: .wav, or .f32 or .raw)")
      ->check(CLI::IsMember({"f32", "wav"}));
  render->add_option("-o,--output", output, "output file")->required();
  render->add_option("--workers", request.workers, "worker threads")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  // The option is in MiB but the budget is in bytes. The default comes from the budget shifted
  // down 20 bits, and the value is shifted back after parsing. Its range of 1..2^24 MiB keeps the
  // shifted bytes within 44 bits.
  uint64_t maxLoadMiB = request.budget.memoryBytes >> 20;
  render
      ->add_option("--max-load-memory", maxLoadMiB,
                   "MiB that loading may allocate (Module buffers, wavetables, samples); a stream "
                   "that needs more is refused")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 24))
      ->capture_default_str();
  addSectionOptions(*render, request.section);
  bool onceFlag = false;
  auto* once = render->add_flag("--once", onceFlag,
                                "one pass from --from to --to (or the end), then the tail");
  // --blocks and --once pick different lengths, so CLI11 refuses them together.
  blocks->excludes(once);
  addTrackSelectionOptions(*render, request.selection);
  render->add_option("--stems", request.stemsDir,
                     "write one float WAV per track (its mix as it enters the master) and "
                     "output.wav into this directory");
  render->add_option("--png", request.pngFile, "draw the spectrogram and levels into this PNG");
  render->add_flag("--json", request.json,
                   "print the level report as JSON on standard output (on standard error instead "
                   "of the text report when -o - writes the render there)");

  PlayRequest play;
  auto* playCommandLine = app.add_subcommand(
      "play",
      "play a stream or a YAML song on the default sound device, from --from to --to (or the "
      "end) and the tail; Ctrl-C stops it. A level report of what was played follows on standard "
      "error.");
  playCommandLine->add_option("input", input, "a stream or a YAML song")->required();
  addSectionOptions(*playCommandLine, play.section);
  addTrackSelectionOptions(*playCommandLine, play.selection);
  // --loop sets a field inside the play section, next to the options addSectionOptions added.
  playCommandLine->add_flag("--loop", play.section.loop,
                            "play --from .. --to again and again (no tail) until Ctrl-C");
  playCommandLine->add_flag("--watch", play.watch,
                            "when the song file changes, compile it and go on with the new song "
                            "from the order position playing; on errors keep the old one");
  playCommandLine->add_option("--workers", play.workers, "worker threads")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();

  NoteRequest note;
  auto* noteCommandLine = app.add_subcommand(
      "note",
      "one note of one track's instrument, outside the song's sequence, with the track's sends "
      "and the master: held for --length, released, and rung out for --tail; played on the "
      "default sound device, or written to -o FILE (.wav, or .f32 raw floats). A level report "
      "follows on standard error.");
  noteCommandLine->add_option("input", input, "a stream or a YAML song")->required();
  noteCommandLine->add_option("track", note.track, "the track (name or index)")->required();
  noteCommandLine->add_option("note", note.note, "the note, as in songs: C-4, F#3, bb2")
      ->required();
  noteCommandLine->add_option("--velocity", note.velocity, "1..127")
      ->check(CLI::Range(1, 127))
      ->capture_default_str();
  noteCommandLine->add_option("--length", note.lengthSeconds, "seconds the note is held")
      ->capture_default_str();
  noteCommandLine->add_option("--tail", note.tailSeconds, "seconds rendered after the release")
      ->capture_default_str();
  noteCommandLine->add_flag("--dry", note.dry,
                            "the track alone through the master, without the tracks that "
                            "receive its sends");
  noteCommandLine->add_option("-o,--output", note.output, "write to this file instead of playing");
  noteCommandLine->add_option("--workers", note.workers, "worker threads")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();

  corv::studio::StudioOptions studioOptions;
  bool protocolMarkdown = false;
  auto* studio = app.add_subcommand(
      "studio",
      "open a song in the browser studio: prints the page's address (with its access token) on "
      "standard output and serves it on 127.0.0.1 until Ctrl-C");
  studio->add_option("song", input, "the song (YAML text)");
  // Port 0 asks for any free port.
  studio->add_option("--port", studioOptions.port, "the port to listen on (0: any free port)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  studio->add_flag("--open", studioOptions.open, "open the address in the desktop's browser");
  studio->add_flag("--device", studioOptions.device,
                   "play on the local sound device instead of in the page");
  studio->add_option("--workers", studioOptions.workers, "worker threads")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  // With --protocol the studio prints its message tables and needs no song; this is checked after
  // parsing.
  studio->add_flag("--protocol", protocolMarkdown,
                   "print the tables of the page's messages (docs/studio-protocol.md) and exit");

  std::string kind;
  bool markdown = false;
  auto* kinds =
      app.add_subcommand("kinds", "list every Module kind with its parameters and inputs");
  kinds->add_option("kind", kind, "only this kind (a name in any case, or a code)");
  kinds->add_flag("--markdown", markdown, "every kind as the Markdown tables of the format docs");

  ImportRequest importRequest;
  auto* importCommandLine = addImportCommand(app, importRequest);

  std::string helpTopic;
  auto* help = addHelpCommand(app, helpTopic);

  // A status of zero or more (help, version or a parse error) ends the program with that status. A
  // negative status means a command should run.
  if (const int status = parseCommandLine(app, argc, argv, std::cout, std::cerr); status >= 0)
    return status;

  if (help->parsed()) return helpCommand(app, helpTopic, std::cout, std::cerr);
  if (compile->parsed()) {
    return compileCommand(input, output,
                          compileFormat == "cpp" ? CompileFormat::Cpp : CompileFormat::Binary,
                          std::cerr, songOptions);
  }
  if (dump->parsed())
    return dumpCommand(input, std::cout, std::cerr,
                       perTrack ? DumpForm::PerTrack : DumpForm::Combined);
  if (info->parsed()) return infoCommand(input, std::cout, std::cerr, songOptions);
  if (render->parsed()) {
    // The format comes from --format or else from the output name. Nothing means neither decided
    // it, which is reported as a usage error.
    const std::optional<RenderFormat> format = renderFormatFor(output, renderFormat);
    if (!format) {
      return usageError(*render,
                        "render cannot tell the format from " +
                            (output == "-" ? std::string("-o -") : "the name " + output) +
                            ": give --format wav or --format f32 (or name the output .wav, .f32 "
                            "or .raw)",
                        std::cerr);
    }
    request.format = *format;
    // Converts the MiB option back to the budget's bytes.
    request.budget.memoryBytes = maxLoadMiB << 20;
    // The clash with --to and --tail is checked by hand from counts on the render subcommand.
    if (blocks->count() > 0 && (render->count("--to") > 0 || render->count("--tail") > 0)) {
      return usageError(*render,
                        "--blocks renders a number of Blocks; --to and --tail belong to a section "
                        "(leave out --blocks)",
                        std::cerr);
    }
    // --blocks selects Blocks, and --once or any section option selects Section. Otherwise
    // request.length keeps the default RenderRequest gave it.
    if (blocks->count() > 0) {
      request.length = RenderLength::Blocks;
    } else if (onceFlag || sectionGiven(*render)) {
      request.length = RenderLength::Section;
    }
    return renderCommand(input, request, output, std::cout, std::cerr);
  }
  if (playCommandLine->parsed()) {
    // The device factory is passed in rather than called here.
    return playCommand(input, play, corv::createDefaultSoundDevice, std::cerr);
  }
  if (noteCommandLine->parsed()) {
    return noteCommand(input, note, corv::createDefaultSoundDevice, std::cerr);
  }
  if (studio->parsed()) {
    // Handled before the song check, so --protocol works without a song.
    if (protocolMarkdown) {
      std::cout << corv::studio::studioProtocolMarkdown();
      return EXIT_SUCCESS;
    }
    // The song option is optional to CLI11 only so that --protocol can stand alone; any other
    // studio run needs it.
    if (input.empty()) {
      std::cerr << "songtool: studio needs a song file (songtool studio SONG.yaml)\n";
      return EXIT_USAGE;
    }
    return corv::studio::studioCommand(input, studioOptions, std::cout, std::cerr);
  }
  if (kinds->parsed()) return kindsCommand(kind, markdown, std::cout, std::cerr);
  if (importCommandLine->parsed()) return importCommand(importRequest, std::cerr);
  // Reached when no subcommand was given, since require_subcommand allows none.
  return EXIT_FAILURE;
}

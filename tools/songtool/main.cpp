// songtool: compile, dump, inspect, render and play songs for the synthesizer. See
// docs/song-format.md.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "tools/songtool/cli_conventions.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/import_command.h"
#include "tools/songtool/play_command.h"
#include "tools/songtool/section_options.h"

int main(int argc, char** argv) {
  using namespace corv::songtool;
  CLI::App app{"songtool: compile, dump, inspect, render and play songs"};
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", "songtool " SONGTOOL_VERSION);

  std::string input;
  std::string output;
  SongOptions songOptions;

  std::string compileFormat = "bin";
  auto* compile = app.add_subcommand("compile", "compile a YAML song to stream bytes");
  compile->add_option("song", input, "the song (YAML text)")->required();
  compile->add_option("-o,--output", output, "output file")->required();
  compile
      ->add_option("--format", compileFormat,
                   "bin: the stream; cpp: a C++ source defining embeddedSong()")
      ->check(CLI::IsMember({"bin", "cpp"}))
      ->capture_default_str();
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
  auto* blocks = render
                     ->add_option("--blocks", request.blocks,
                                  "Blocks of 150 frames to render, from --from, wrapping round "
                                  "the order list as the programs do")
                     ->check(CLI::Range(1, 10000000));
  render->add_option("--format", renderFormat, "f32: raw float32 MixBlocks; wav: 16-bit stereo WAV")
      ->required()
      ->check(CLI::IsMember({"f32", "wav"}));
  render->add_option("-o,--output", output, "output file")->required();
  render->add_option("--workers", request.workers, "worker threads")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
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
  blocks->excludes(once);
  render->add_option("--solo", request.solo, "play only this track (name or index; repeatable)");
  render->add_option("--mute", request.mute, "leave this track out (name or index; repeatable)");
  render->add_option("--stems", request.stemsDir,
                     "write one float WAV per track (its mix as it enters the master) and "
                     "output.wav into this directory");
  render->add_option("--png", request.pngFile, "draw the spectrogram and levels into this PNG");
  render->add_flag("--json", request.json, "print the level report as JSON on standard output");

  PlayRequest play;
  auto* playCommandLine = app.add_subcommand(
      "play",
      "play a stream or a YAML song on the default sound device, from --from to --to (or the "
      "end) and the tail; Ctrl-C stops it. A level report of what was played follows on standard "
      "error.");
  playCommandLine->add_option("input", input, "a stream or a YAML song")->required();
  addSectionOptions(*playCommandLine, play.section);
  playCommandLine->add_option("--solo", play.solo,
                              "play only this track (name or index; repeatable)");
  playCommandLine->add_option("--mute", play.mute,
                              "leave this track out (name or index; repeatable)");
  playCommandLine->add_flag("--loop", play.section.loop,
                            "play --from .. --to again and again (no tail) until Ctrl-C");
  playCommandLine->add_flag("--watch", play.watch,
                            "when the song file changes, compile it and go on with the new song "
                            "from the order position playing; on errors keep the old one");
  playCommandLine->add_option("--workers", play.workers, "worker threads")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();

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
    request.format = renderFormat == "wav" ? RenderFormat::Wav : RenderFormat::F32;
    request.budget.memoryBytes = maxLoadMiB << 20;
    if (blocks->count() > 0 && (render->count("--to") > 0 || render->count("--tail") > 0)) {
      std::cerr << "songtool: --blocks renders a number of Blocks; --to and --tail belong to a "
                   "section (leave out --blocks)\n";
      return EXIT_USAGE;
    }
    if (blocks->count() > 0) {
      request.length = RenderLength::Blocks;
    } else if (onceFlag || sectionGiven(*render)) {
      request.length = RenderLength::Section;
    }
    return renderCommand(input, request, output, std::cout, std::cerr);
  }
  if (playCommandLine->parsed()) {
    return playCommand(input, play, corv::createDefaultSoundDevice, std::cerr);
  }
  if (kinds->parsed()) return kindsCommand(kind, markdown, std::cout, std::cerr);
  if (importCommandLine->parsed()) return importCommand(importRequest, std::cerr);
  return EXIT_FAILURE;
}

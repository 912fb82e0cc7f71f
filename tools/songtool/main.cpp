// songtool: compile, dump, inspect and render songs for the synthesizer. See docs/song-format.md.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "tools/songtool/cli_conventions.h"
#include "tools/songtool/commands.h"

int main(int argc, char** argv) {
  using namespace corv::songtool;
  CLI::App app{"songtool: compile, dump, inspect and render songs"};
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
  auto* render = app.add_subcommand("render", "render Blocks of a stream or a YAML song");
  render->add_option("input", input, "a stream or a YAML song")->required();
  render->add_option("--blocks", request.blocks, "Blocks of 150 frames to render")
      ->check(CLI::Range(1, 10000000))
      ->capture_default_str();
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

  std::string kind;
  bool markdown = false;
  auto* kinds =
      app.add_subcommand("kinds", "list every Module kind with its parameters and inputs");
  kinds->add_option("kind", kind, "only this kind (a name in any case, or a code)");
  kinds->add_flag("--markdown", markdown, "every kind as the Markdown tables of the format docs");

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
    return renderCommand(input, request, output, std::cerr);
  }
  if (kinds->parsed()) return kindsCommand(kind, markdown, std::cout, std::cerr);
  return EXIT_FAILURE;
}

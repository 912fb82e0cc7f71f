// A song given on the command line: a YAML source compiled on the spot (its errors printed with
// their positions), or stream bytes read from a file; with the names the source gives.
// (loadInput is defined with the commands in commands.cpp.)
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/input_kind.h"
#include "tools/songtool/song_compiler.h"

namespace corv::songtool {

struct LoadedInput {
  std::vector<uint8_t> bytes;
  std::optional<CompiledSong> compiled;
};

// Nothing when the input cannot be had; the reasons are printed to `err`. The file's bytes say
// what it is (a song is compiled on the spot); `expect` narrows what the command takes.
std::optional<LoadedInput> loadInput(const std::string& input, std::ostream& err,
                                     const SongOptions& options,
                                     std::optional<InputKind> expect = std::nullopt);

// Track and pattern names: from the source, else "track N" / "pattern N".
std::string trackName(const LoadedInput& in, int t);
std::string patternName(const LoadedInput& in, int p);
// What plays at order position `orderPos`: for the per-track form, the tracks' pattern names,
// each once, those most tracks play first ("theme/groove"); else the pattern's name.
std::string positionPatterns(const LoadedInput& in, int orderPos, int pattern);
// Every track's name, by index.
std::vector<std::string> trackNames(const LoadedInput& in, const Engine& engine);

}  // namespace corv::songtool

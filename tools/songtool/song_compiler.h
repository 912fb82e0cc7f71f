// The song compiler: a song in the YAML text format (docs/song-format.md) to stream bytes.
// Every mistake found is reported with its position; the produced bytes are decoded once more as
// a final check. Runs in the default rounding mode (it never touches the engine's arithmetic).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/song/song_description.h"
#include "tools/songtool/diagnostics.h"

namespace corv::songtool {

struct CompiledSong {
  SongDescription song;
  std::vector<uint8_t> bytes;
  // Names from the source, by index.
  std::vector<std::string> trackNames;
  std::vector<std::string> patternNames;
  std::vector<std::string> tableNames;
  // The per-track form: each order position's pattern of each track, by track index ("" where
  // the track is silent). Empty for the combined form.
  std::vector<std::vector<std::string>> positionPatterns;
  std::vector<std::vector<std::string>> moduleNames;  // [track][module]
};

// Compiles YAML text: the song, or its first error (file:line:column). Every error and warning
// goes to `diag` (whose file name prefixes them), which is what the tools print: the compiler goes
// on after an error to report the others.
Result<CompiledSong> compileSongText(const std::string& text, Diagnostics& diag);

// Reads and compiles a file; an unreadable file is an error (Io) without a position.
Result<CompiledSong> compileSongFile(const std::string& path, Diagnostics& diag);

}  // namespace corv::songtool

// A summary of a song for its author: tracks, module kinds, patterns, step tables, automation
// lanes and how long the order list plays compared with the 180 s the programs render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/song/song_description.h"

namespace corv::songtool {

// How the sequencer walks the order list once: Blocks per pass, taking ticks-per-row changes
// (control type 7 on a row's first tick) into account as they happen.
struct SongLength {
  int64_t rows = 0;        // rows played in one pass (a pattern of 0 rows still plays one)
  int64_t blocks = 0;      // Blocks of one pass
  int endTicksPerRow = 0;  // ticks per row when the pass ends (the next pass starts with it)
  double seconds() const;
};

SongLength measureOrderList(const SongDescription& song);

// Names known from a song source; empty vectors when the input was a stream.
struct SongNames {
  std::vector<std::string> tracks;
  std::vector<std::string> patterns;
  std::vector<std::string> tables;
};

std::string songInfo(const SongDescription& song, const SongNames& names, size_t streamBytes);

}  // namespace corv::songtool

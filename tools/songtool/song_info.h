// A summary of a song for its author: tracks, module kinds, patterns, what plays at each order
// position, step tables, automation lanes and how long the order list plays (for the song the
// programs carry, compared with the 180 s they render).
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
  // The per-track form: each order position's pattern of each track ("" for silent).
  std::vector<std::vector<std::string>> positionPatterns;
};

// `carried`: the song is the one the programs carry (or its source), whose length is compared
// with what they render; any other song is only ever rendered by songtool, one pass and a tail.
std::string songInfo(const SongDescription& song, const SongNames& names, size_t streamBytes,
                     bool carried);

}  // namespace corv::songtool

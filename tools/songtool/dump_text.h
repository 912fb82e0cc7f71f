// The pieces the two dump forms share: generated names, one track's cells of a pattern as aligned
// text lines, and the header, tracks and step-table sections. Pure functions: any thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/song/song_description.h"

namespace corv::songtool {

std::string trackName(int t);
std::string patternName(int p);
std::string tableName(int i);

// One track's cells of one pattern, as text, row by row.
struct TrackGrid {
  std::vector<std::vector<std::string>> cells;
  int lastRow = -1;  // the last row holding anything; -1: none

  bool rowEmpty(int r) const;
  // Rows 0..rows-1 with the columns aligned; `runs` writes each stretch of empty rows as its count.
  std::vector<std::string> lines(int rows, bool runs) const;
};
TrackGrid trackGrid(const SongDescription& s, int p, int t);

// The song header without its order list, then the tracks and step_tables sections.
void dumpHeader(std::ostream& o, const SongDescription& s);
void dumpTracks(std::ostream& o, const SongDescription& s);
void dumpTables(std::ostream& o, const SongDescription& s);

}  // namespace corv::songtool

// The patterns section of a song file: named patterns, each a row count and, per track, lines of
// note and control cells (a lone count N on a line stands for N empty rows). One compilation's
// context, on one thread.
#pragma once

#include <string>
#include <vector>

#include "tools/songtool/compiler/cell_lines.h"
#include "tools/songtool/compiler/compile_context.h"

namespace corv::songtool {

// Where one track's grid of one pattern goes, and how wide its rows are.
struct GridTarget {
  PatternDesc& pattern;
  int track;
  int noteColumns;
  int controlColumns;
  std::string where;
};

// The rows a grid's lines stand for: one per line, N for an empty-row run (a line holding only the
// count N).
int gridRowCount(const std::vector<TextLine>& lines);

// Fills one track of a pattern from its lines; a line past the pattern's rows is an error.
void compileGrid(CompileContext& cx, const std::vector<TextLine>& lines, const GridTarget& g);

// Fills the song's patterns and their names (absent or null: no patterns). Reads the tracks' column
// counts and the step-table names, so it runs after both.
void compilePatterns(CompileContext& cx, const YAML::Node& n);

}  // namespace corv::songtool

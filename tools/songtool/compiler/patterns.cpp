/*
 * Compiles the patterns section. compilePatterns hands each named pattern to pattern(), which
 * records its name and index in the shared context, reads its row count and passes each track's
 * lines to compileGrid. compileGrid walks the lines with a running row number: a lone count skips
 * that many empty rows, an empty line skips one, and a full line goes to rowCells, which writes
 * note and control cells into the pattern. Control cells look up step tables in cx.tableIndex, so
 * step tables must be compiled first. gridRowCount measures a grid that has no declared length,
 * for the per-track sequence form.
 */
#include "tools/songtool/compiler/patterns.h"

#include <algorithm>

#include "tools/songtool/cells.h"
#include "tools/songtool/compiler/cell_lines.h"
#include "tools/songtool/compiler/suggestions.h"

namespace corv::songtool {
namespace {

// The cells of row r, which has exactly the track's columns.
void rowCells(CompileContext& cx, const GridTarget& g, const TextLine& line,
              const std::vector<Token>& cells, int r, const TableLookup& lookup) {
  // Note columns come first and control columns follow, so control column c is numbered c -
  // noteColumns within the track. The caller guarantees that `cells` holds exactly this many
  // entries.
  for (int c = 0; c < g.noteColumns + g.controlColumns; ++c) {
    const Token& cell = cells[c];
    if (c < g.noteColumns) {
      if (auto note = parseNoteCell(cell.text)) {
        // A note of 0 is not written, so only nonzero notes reach the pattern.
        if (*note != 0) g.pattern.setNote(g.track, c, r, *note);
      } else {
        cx.error(line.at(cell.offset), note.status().message());
      }
    } else if (std::string table; auto ctl = parseControlCell(cell.text, lookup, &table)) {
      // A control cell whose type and value are both 0 is left unset.
      if (ctl->type != 0 || ctl->value != 0)
        g.pattern.setControl(g.track, c - g.noteColumns, r, *ctl);
    } else if (!table.empty()) {
      cx.unknownName(line.at(cell.offset), "step table", table,
                     ctl.status().message() + suggest(table, cx.out.tableNames));
    } else {
      cx.error(line.at(cell.offset), ctl.status().message());
    }
  }
}

void pattern(CompileContext& cx, const YAML::Node& key, const YAML::Node& p) {
  // The name and an empty PatternDesc are appended even for a malformed or surplus pattern, so
  // patternNames and song.patterns keep the same indices. The limit is tested with ==, so only the
  // first pattern past it gets the error.
  const int index = static_cast<int>(cx.out.patternNames.size());
  const std::string nm = key.Scalar();
  cx.out.patternNames.push_back(nm);
  cx.patternIndex.emplace(nm, index);
  cx.out.song.patterns.emplace_back();
  if (index == MAX_PATTERNS) {
    cx.error(key, "too many patterns: at most " + std::to_string(MAX_PATTERNS) + " can be played");
  }
  PatternDesc& pattern = cx.out.song.patterns.back();
  const std::string where = "pattern " + quoted(nm);
  if (!cx.checkMap(p, where, {"rows", "tracks"})) return;
  if (!p["rows"]) {
    cx.missing(p, "rows", where + " needs 'rows'");
    return;
  }
  auto rows = cx.integer(p["rows"], 0, MAX_ROWS, "rows");
  if (!rows) return;
  pattern.rowCount = static_cast<uint8_t>(*rows);
  const YAML::Node tracks = p["tracks"];
  // With no tracks, the pattern keeps its row count and has no cells.
  if (!tracks || tracks.IsNull()) return;
  if (!cx.checkMap(tracks, "tracks of " + where, {})) return;
  for (const auto& tv : tracks) {
    const std::string tn = tv.first.Scalar();
    auto it = cx.trackIndex.find(tn);
    if (it == cx.trackIndex.end()) {
      // An unknown track is reported and skipped, and the remaining tracks are still compiled.
      cx.unknownName(posOf(tv.first), "track", tn,
                     "unknown track " + quoted(tn) + " in " + where +
                         suggest(tn, cx.out.trackNames) + cx.duplicateTrackHint(tn));
      continue;
    }
    const TrackDesc& tr = cx.out.song.tracks[it->second];
    compileGrid(
        cx, textLines(cx, tv.second),
        GridTarget{pattern, it->second, tr.noteColumns, static_cast<int>(tr.controlKeys.size()),
                   where + ", track " + quoted(tn)});
  }
}

// The number of rows a line of a grid stands for when it is an empty-row run (a lone count), else
// 0.
int runLength(const std::vector<Token>& cells) {
  // A run is a single cell holding an integer in 1..MAX_ROWS: "16" gives 16, while "0" or "abc"
  // gives 0 (not a run).
  if (cells.size() != 1) return 0;
  const auto n = parseInteger(cells[0].text, 1, MAX_ROWS);
  return n ? static_cast<int>(*n) : 0;
}

// A lone whole number: meant as a count of empty rows, whatever its value (no cell is one).
bool isLoneNumber(const std::vector<Token>& cells) {
  // A sign is allowed, so "-3", "0" and "999" all count as lone numbers. compileGrid reports these
  // as bad run counts instead of parsing them as cells.
  if (cells.size() != 1) return false;
  std::string_view t = cells[0].text;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
  return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

int gridRowCount(const std::vector<TextLine>& lines) {
  int rows = 0;
  for (const TextLine& line : lines) {
    const int run = runLength(splitCells(line.text));
    // Each line that is not a run counts as one row, empty lines included. For the lines "4", a
    // note row and "" this gives 4 + 1 + 1 = 6.
    rows += run > 0 ? run : 1;
  }
  return rows;
}

void compileGrid(CompileContext& cx, const std::vector<TextLine>& lines, const GridTarget& g) {
  // Lines measured against columns that are not known for sure would all look wrong.
  if (static_cast<size_t>(g.track) < cx.uncertainColumns.size() && cx.uncertainColumns[g.track])
    return;
  // Resolves a step-table name to its index, or nullopt when the name is unknown.
  const TableLookup lookup = [&](std::string_view nm) -> std::optional<int> {
    auto it = cx.tableIndex.find(std::string(nm));
    if (it == cx.tableIndex.end()) return std::nullopt;
    return it->second;
  };
  const size_t width = static_cast<size_t>(g.noteColumns + g.controlColumns);
  // r is the next row to fill.
  int r = 0;
  for (size_t l = 0; l < lines.size(); ++l) {
    const TextLine& line = lines[l];
    const std::vector<Token> cells = splitCells(line.text);
    const int run = runLength(cells);
    // A lone number outside 1..MAX_ROWS is reported, and the rest of the grid is skipped.
    if (run == 0 && isLoneNumber(cells)) {
      cx.error(line.at(cells[0].offset), g.where + ": line " + std::to_string(l + 1) +
                                             " holds only the number " + quoted(cells[0].text) +
                                             ", but a count of empty rows is 1.." +
                                             std::to_string(MAX_ROWS));
      break;
    }
    // Reaching exactly rowCount is allowed. With 8 rows and r = 6, the run "2" ends at 8 and
    // passes, while "4" ends at 10 and stops the grid.
    if (cells.empty() || run > 0) {
      r += std::max(run, 1);
      if (r > g.pattern.rowCount) {
        // The error points at the count, or at the start of the line when the line is empty.
        cx.error(line.at(run > 0 ? cells[0].offset : 0),
                 g.where + ": line " + std::to_string(l + 1) + " runs past the pattern's " +
                     std::to_string(g.pattern.rowCount) + " rows");
        break;
      }
      continue;
    }
    if (r >= g.pattern.rowCount) {
      cx.error(line.at(cells[0].offset), g.where + ": line " + std::to_string(l + 1) +
                                             " is beyond the pattern's " +
                                             std::to_string(g.pattern.rowCount) + " rows");
      break;
    }
    if (cells.size() != width) {
      // The error points at the first surplus cell, or at the end of the line when cells are
      // missing.
      const size_t at = cells.size() > width ? cells[width].offset : line.text.size();
      cx.error(line.at(at), g.where + ": row " + std::to_string(r) + " has " +
                                std::to_string(cells.size()) + " cells; the track has " +
                                std::to_string(g.noteColumns) + " note and " +
                                std::to_string(g.controlColumns) + " control columns");
    } else {
      rowCells(cx, g, line, cells, r, lookup);
    }
    // The row advances even after a width error, so the rows below keep their positions.
    ++r;
  }
}

void compilePatterns(CompileContext& cx, const YAML::Node& n) {
  // When the section is absent or null, there are no patterns. Otherwise the patterns are compiled
  // in file order.
  if (!n || n.IsNull()) return;
  if (!cx.checkMap(n, "patterns", {})) return;
  for (const auto& kv : n) pattern(cx, kv.first, kv.second);
}

}  // namespace corv::songtool

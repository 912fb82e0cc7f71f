// The song's structure by name, read from its layout (the names the compiled stream no longer
// has: per-track patterns and orders).
#include "tools/songtool/cells.h"
#include "tools/songtool/edit/edit_context.h"
#include "tools/songtool/edit/grid_lines.h"
#include "tools/songtool/edit/grid_text.h"
#include "tools/songtool/edit/song_edit.h"

namespace corv::songtool::edit {
namespace {

// The scalar of each item of a sequence, in order.
std::vector<std::string> entries(const SourceTree& tree, int list) {
  std::vector<std::string> names;
  for (int i = 0; i < tree.itemCount(list); ++i) names.push_back(tree.scalar(tree.item(list, i)));
  return names;
}

}  // namespace

// The combined form reads the song's `order` and each pattern's `rows`. A count that is missing or
// outside 0..MAX_ROWS becomes 0.
SongOutline SongText::outline() const {
  const EditContext cx(tree_, compiled_, file_);
  const SourceTree& tree = tree_;
  SongOutline o;
  o.perTrack = cx.perTrack();
  if (!o.perTrack) {
    o.order = entries(tree, tree.deref(tree.get(cx.song, "order")));
    for (int e = 0; e < tree.entryCount(cx.patterns); ++e) {
      const int rows = tree.get(tree.valueOf(cx.patterns, e), "rows");
      o.patterns.push_back(
          {tree.scalar(tree.keyOf(cx.patterns, e)),
           static_cast<int>(parseInteger(tree.scalar(rows), 0, MAX_ROWS).value_or(0))});
    }
    return o;
  }
  // The per-track form walks the compiled track names in order, so index i of both vectors is
  // track i. A pattern whose site cannot be resolved is listed with 0 rows.
  for (const std::string& track : compiled_.trackNames) {
    const int seq = tree.deref(tree.get(cx.sequences, track));
    o.trackOrders.push_back(entries(tree, tree.deref(tree.get(seq, "order"))));
    std::vector<SongOutline::Pattern> patterns;
    const int pats = tree.deref(tree.get(seq, "patterns"));
    for (int e = 0; e < tree.entryCount(pats); ++e) {
      const std::string name = tree.scalar(tree.keyOf(pats, e));
      auto site = cx.patternSite(track, name);
      patterns.push_back({name, site ? site->rows : 0});
    }
    o.trackPatterns.push_back(std::move(patterns));
  }
  return o;
}

}  // namespace corv::songtool::edit

namespace corv::songtool::edit {

// The result is first sized [column][row] with every cell empty, so a pattern without a grid
// returns all-empty cells of the right shape.
Result<PatternCells> SongText::patternCells(const std::string& track,
                                            const std::string& pattern) const {
  const EditContext cx(tree_, compiled_, file_);
  auto t = cx.track(track);
  if (!t) return t.status();
  auto site = cx.patternSite(track, pattern);
  if (!site) return site.status();
  const TrackDesc& desc = cx.trackDesc(*t);
  const int noteColumns = desc.noteColumns;
  const int controlColumns = static_cast<int>(desc.controlKeys.size());
  PatternCells cells;
  cells.rows = site->rows;
  cells.notes.assign(static_cast<size_t>(noteColumns),
                     std::vector<uint8_t>(static_cast<size_t>(site->rows), NOTE_EMPTY));
  cells.controls.assign(static_cast<size_t>(controlColumns),
                        std::vector<ControlCell>(static_cast<size_t>(site->rows)));
  if (site->grid < 0) return cells;
  auto grid = readGrid(tree_, site->grid, file_);
  if (!grid) return grid.status();
  const GridLines lines(grid->lines, noteColumns, controlColumns, true);
  // Table names map to their index in the compiled table names by linear search, taking the first
  // match.
  const TableLookup table = [this](std::string_view name) -> std::optional<int> {
    const auto& names = compiled_.tableNames;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    return std::nullopt;
  };
  // The text compiled, so every cell reads; one that somehow does not stays empty.
  for (int r = 0; r < site->rows; ++r) {
    for (int c = 0; c < noteColumns; ++c) {
      const std::string text = lines.cellAt(r, c);
      if (text.empty()) continue;
      if (auto note = parseNoteCell(text)) cells.notes[c][r] = *note;
    }
    for (int c = 0; c < controlColumns; ++c) {
      // Control cells sit in the line after the note columns, at noteColumns + c.
      const std::string text = lines.cellAt(r, noteColumns + c);
      if (text.empty()) continue;
      if (auto control = parseControlCell(text, table)) cells.controls[c][r] = *control;
    }
  }
  return cells;
}

}  // namespace corv::songtool::edit

// Pattern cells, rows and lengths: the track's lines are read in their form, changed as lines
// (GridLines) and the lines that differ written back.
#include <functional>
#include <set>

#include "tools/songtool/cells.h"
#include "tools/songtool/edit/edits.h"
#include "tools/songtool/edit/grid_lines.h"
#include "tools/songtool/edit/grid_text.h"
#include "tools/songtool/edit/layout_writer.h"

namespace corv::songtool::edit {
namespace {

// The indentation and form a new grid in `holder` takes from the grids beside it.
std::string newGridFor(const EditContext& cx, int holder, const std::vector<std::string>& lines) {
  // The indentation starts at the holder's block column plus 2 and the form at the holder's own.
  // The loop stops at the first entry that is a flow sequence, which makes the grid flow, or a
  // literal block scalar, whose indent is taken when it reads as a grid. Other entries are passed
  // over. Example: a holder at column 4 with neither kind gives indent 6.
  const SourceTree& tree = cx.tree;
  int indent = blockColumn(tree, holder) + 2;
  bool flow = tree[holder].flow;
  for (int e = 0; e < tree.entryCount(holder); ++e) {
    const SourceNode& v = tree[tree.deref(tree.valueOf(holder, e))];
    if (v.type == NodeType::Sequence && v.flow) {
      flow = true;
      break;
    }
    if (v.type == NodeType::Scalar && v.style == ScalarStyle::Literal) {
      if (auto g = readGrid(tree, tree.deref(tree.valueOf(holder, e)), cx.file)) indent = g->indent;
      break;
    }
  }
  return newGridText(lines, indent, flow, tree.newline());
}

// Writes a grid that the pattern does not hold yet.
Status addGrid(EditContext& cx, const PatternSite& site, const std::vector<std::string>& lines) {
  // With a holder, the grid is added as a "key: grid" entry, the key quoted to suit the holder's
  // form. Without one, the track's lines go into a `tracks` map built here.
  const SourceTree& tree = cx.tree;
  if (site.holder >= 0) {
    if (Status s = checkNotShared(tree, site.holder, site.where, cx.file); !s.ok()) return s;
    return addEntry(
        cx.patch, tree, site.holder,
        scalarText(site.key, tree[site.holder].flow) + ": " + newGridFor(cx, site.holder, lines),
        cx.file);
  }
  // A combined pattern without `tracks`: the map with this track's lines.
  if (Status s = checkNotShared(tree, site.node, site.where, cx.file); !s.ok()) return s;
  const int column = blockColumn(tree, site.node);
  const std::string& nl = tree.newline();
  std::string body;
  // A flow body is a one-entry map on the same line with its grid at indent 0. A block body starts
  // on a new line with the key at column+2 and the grid at column+4. Example: column 2 puts the
  // key at 4 and the grid at 6.
  if (tree[site.node].flow) {
    body = "{" + scalarText(site.key, true) + ": " + newGridText(lines, 0, true, nl) + "}";
  } else {
    body = nl + std::string(static_cast<size_t>(column + 2), ' ') + scalarText(site.key, false) +
           ": " + newGridText(lines, column + 4, false, nl);
  }
  // An existing `tracks` node is replaced whole; otherwise a `tracks` key is added. Only a flow
  // body needs a space after the colon, since a block body already begins with a newline.
  const int existing = tree.get(site.node, "tracks");
  if (existing >= 0) return replaceNode(cx.patch, tree, existing, body, cx.file);
  return addEntry(cx.patch, tree, site.node,
                  std::string("tracks:") + (body[0] == '{' ? " " : "") + body, cx.file);
}

// Changes one track's lines of a pattern and writes back what differs.
Status changeGrid(EditContext& cx, const PatternSite& site, int t,
                  const std::function<void(GridLines&)>& change) {
  // With no grid yet, `grid` stays empty, so the change starts from no lines and the comparison
  // below still works.
  const SourceTree& tree = cx.tree;
  GridText grid;
  if (site.grid >= 0) {
    auto read = readGrid(tree, site.grid, cx.file);
    if (!read) return read.status();
    grid = *read;
  }
  const TrackDesc& tr = cx.trackDesc(t);
  GridLines lines(grid.lines, tr.noteColumns, static_cast<int>(tr.controlKeys.size()),
                  cx.perTrack());
  change(lines);
  // Only for patterns whose length comes from their lines.
  if (site.rowsFromLines) lines.settleLastLine();
  // Unchanged lines add nothing to the patch, so an edit that changes nothing compiles nothing
  // new.
  if (lines.lines() == grid.lines) return {};
  // With no grid node there is nothing shared to check here, so the new grid goes straight through
  // addGrid.
  if (site.grid < 0) return addGrid(cx, site, lines.lines());
  // A refusal here returns before any patch is made.
  if (Status s = checkNotShared(tree, site.grid, site.where, cx.file, site.gridUse); !s.ok())
    return s;
  // When every line is gone, a pattern that takes its length from its lines cannot stand. Any
  // other pattern drops the track's entry from its holder.
  if (lines.lines().empty()) {
    if (site.rowsFromLines) {
      return cx.error(site.grid, site.where +
                                     " would be left without lines; a pattern as long as "
                                     "its lines needs at least one");
    }
    if (Status s = checkNotShared(tree, site.holder, site.where, cx.file); !s.ok()) return s;
    return removeEntry(cx.patch, tree, site.holder, tree.entryIndex(site.holder, site.key),
                       cx.file);
  }
  // Indentation writeGrid gets for the empty case: the holder's column plus 2, or 2 when there is
  // no holder.
  const int emptyIndent = site.holder >= 0 ? blockColumn(tree, site.holder) + 2 : 2;
  return writeGrid(cx.patch, tree, grid, lines.lines(), emptyIndent, cx.file);
}

// Valid rows are 0..rows-1. Example: with 16 rows, row 15 passes and row 16 is refused.
Status rowInRange(const EditContext& cx, const PatternSite& site, int row) {
  if (row >= 0 && row < site.rows) return {};
  return cx.error(site.node, site.where + ": row " + std::to_string(row) + " is outside its " +
                                 std::to_string(site.rows) + " rows");
}

// A cell to write: its place in a line (note columns first) and its text.
struct CellWrite {
  int row;
  int column;
  std::string text;
  bool empty;
};

// Checks a cell's column against the track's and gives its place in a line.
Result<int> lineColumn(const EditContext& cx, int t, const std::string& track, int column,
                       bool control) {
  // Note and control columns are checked against their own counts. Example: with 2 note columns,
  // control column 1 lands at place 3.
  const TrackDesc& tr = cx.trackDesc(t);
  const int columns = control ? static_cast<int>(tr.controlKeys.size()) : tr.noteColumns;
  if (column < 0 || column >= columns) {
    return cx.error(cx.trackNode(t), "track " + q(track) + " has " + std::to_string(columns) +
                                         (control ? " control" : " note") + " columns; column " +
                                         std::to_string(column) + " is not one of them");
  }
  return control ? tr.noteColumns + column : column;
}

std::string noteText(uint8_t note) { return formatNoteCell(note); }

// A table index outside the compiled table names is formatted with an empty name.
std::string controlText(const EditContext& cx, ControlCell cell) {
  const auto& tables = cx.compiled.tableNames;
  return formatControlCell(cell, [&](int i) {
    return i >= 0 && static_cast<size_t>(i) < tables.size() ? tables[i] : std::string();
  });
}

// Cells of one track's grid in one pattern, written in order.
Status setCells(EditContext& cx, const std::string& track, const std::string& pattern,
                const std::vector<SetCells::Cell>& cells) {
  // Every cell is checked before the grid is touched, so one bad row or column refuses the whole
  // batch and nothing is written.
  auto t = cx.track(track);
  if (!t) return t.status();
  auto site = cx.patternSite(track, pattern);
  if (!site) return site.status();
  std::vector<CellWrite> writes;
  for (const SetCells::Cell& c : cells) {
    auto column = lineColumn(cx, *t, track, c.column, c.control);
    if (!column) return column.status();
    if (Status s = rowInRange(cx, *site, c.row); !s.ok()) return s;
    // A control cell is empty when both its type and value are 0; a note cell when it is
    // NOTE_EMPTY.
    writes.push_back(c.control ? CellWrite{c.row, *column, controlText(cx, c.value),
                                           c.value.type == 0 && c.value.value == 0}
                               : CellWrite{c.row, *column, noteText(c.note), c.note == NOTE_EMPTY});
  }
  // Writes go in the given order, so a later write to the same cell wins.
  return changeGrid(cx, *site, *t, [&](GridLines& g) {
    for (const CellWrite& w : writes) g.setCell(w.row, w.column, w.text, w.empty);
  });
}

// Every (track, pattern) played at some position beside `start`, and those beside them.
std::vector<std::pair<std::string, std::string>> playedBeside(const EditContext& cx,
                                                              const std::string& track,
                                                              const std::string& pattern) {
  // Each order list is flattened to its entry names first; a list with no node gives no entries.
  const SourceTree& tree = cx.tree;
  std::vector<std::pair<std::string, std::vector<std::string>>> orders;
  for (const auto& list : cx.orderLists()) {
    std::vector<std::string> entries;
    for (int i = 0; list.node >= 0 && i < tree.itemCount(list.node); ++i)
      entries.push_back(tree.scalar(tree.item(list.node, i)));
    orders.emplace_back(list.track, std::move(entries));
  }
  // A worklist closure: `seen` holds the start so it is never queued again, and each pair enters
  // `all` once.
  std::set<std::pair<std::string, std::string>> seen{{track, pattern}};
  std::vector<std::pair<std::string, std::string>> todo{{track, pattern}};
  std::vector<std::pair<std::string, std::string>> all;
  while (!todo.empty()) {
    const auto current = todo.back();
    todo.pop_back();
    all.push_back(current);
    for (const auto& [owner, entries] : orders) {
      if (owner != current.first) continue;
      // For each position where the current pattern plays in its own track's order, the entry at
      // that position in every order joins, except "-" silence and orders too short. Example:
      // a=[p,q], b=[r,r] from (a,p) gives (a,p), (b,r), then (a,q) through b's second position.
      for (size_t pos = 0; pos < entries.size(); ++pos) {
        if (entries[pos] != current.second) continue;
        for (const auto& [other, otherEntries] : orders) {
          if (pos >= otherEntries.size() || otherEntries[pos] == "-") continue;
          if (seen.insert({other, otherEntries[pos]}).second)
            todo.push_back({other, otherEntries[pos]});
        }
      }
    }
  }
  return all;
}

// A pattern measured by its lines is cut and then padded, so its line count becomes exactly `rows`
// whether it grows or shrinks.
Status resizeRows(EditContext& cx, const PatternSite& site, int t, int rows) {
  if (site.rowsFromLines) {
    if (rows == 0) {
      return cx.error(site.node, site.where +
                                     " is as long as its lines, so it cannot have 0 "
                                     "rows; write it as {rows: 0, lines: ...}");
    }
    return changeGrid(cx, site, t, [&](GridLines& g) {
      g.truncate(rows);
      g.extend(rows);
    });
  }
  // Otherwise the count lives in the `rows` scalar, which is rewritten only when it differs.
  if (site.rowsNode < 0) return cx.error(site.node, site.where + " has no 'rows'");
  if (site.rows != rows) {
    if (Status s = checkNotShared(cx.tree, site.rowsNode, site.where, cx.file); !s.ok()) return s;
    if (Status s = replaceScalar(cx.patch, cx.tree, site.rowsNode, std::to_string(rows), cx.file);
        !s.ok())
      return s;
  }
  // Only lines past the new count are cut; rows added by a larger count are not written as lines.
  if (site.grid < 0) return {};
  return changeGrid(cx, site, t, [&](GridLines& g) { g.truncate(rows); });
}

}  // namespace

// A single cell goes through the same batch path as SetCells.
Status planEdit(EditContext& cx, const SetNote& e) {
  SetCells::Cell c;
  c.row = e.cell.row;
  c.column = e.cell.column;
  c.note = e.note;
  return setCells(cx, e.cell.track, e.cell.pattern, {c});
}

Status planEdit(EditContext& cx, const SetControl& e) {
  SetCells::Cell c;
  c.row = e.cell.row;
  c.column = e.cell.column;
  c.control = true;
  c.value = e.value;
  return setCells(cx, e.cell.track, e.cell.pattern, {c});
}

Status planEdit(EditContext& cx, const SetCells& e) {
  return setCells(cx, e.track, e.pattern, e.cells);
}

// The count is taken before the change; inserting then cutting back to it drops the last row.
// Example: 4 rows, insert at 1, and the old row 3 falls off.
Status planEdit(EditContext& cx, const InsertRow& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  auto site = cx.patternSite(e.track, e.pattern);
  if (!site) return site.status();
  if (Status s = rowInRange(cx, *site, e.row); !s.ok()) return s;
  const int rows = site->rows;
  return changeGrid(cx, *site, *t, [&](GridLines& g) {
    g.insertRow(e.row);
    g.truncate(rows);
  });
}

// Only a pattern measured by its lines is padded back to `rows`. Otherwise the count stays in its
// `rows` scalar and the grid just loses the line.
Status planEdit(EditContext& cx, const DeleteRow& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  auto site = cx.patternSite(e.track, e.pattern);
  if (!site) return site.status();
  if (Status s = rowInRange(cx, *site, e.row); !s.ok()) return s;
  const int rows = site->rows;
  const bool fromLines = site->rowsFromLines;
  return changeGrid(cx, *site, *t, [&](GridLines& g) {
    g.deleteRow(e.row);
    if (fromLines) g.extend(rows);
  });
}

// The bound is inclusive: 0 and MAX_ROWS are both allowed. The error points at `sequences` or
// `patterns` depending on the form.
Status planEdit(EditContext& cx, const SetPatternRows& e) {
  if (e.rows < 0 || e.rows > MAX_ROWS) {
    return cx.error(
        cx.perTrack() ? cx.sequences : cx.patterns,
        "rows " + std::to_string(e.rows) + " is outside 0.." + std::to_string(MAX_ROWS));
  }
  if (!cx.perTrack()) {
    // Every track of a combined pattern shares its rows: the count changes once and each track's
    // lines past it are cut.
    auto first = cx.patternSite(cx.compiled.trackNames.at(0), e.pattern);
    if (!first) return first.status();
    if (Status s = resizeRows(cx, *first, 0, e.rows); !s.ok()) return s;
    for (size_t t = 1; t < cx.compiled.trackNames.size(); ++t) {
      auto site = cx.patternSite(cx.compiled.trackNames[t], e.pattern);
      if (!site) return site.status();
      if (site->grid < 0) continue;
      if (Status s =
              changeGrid(cx, *site, static_cast<int>(t), [&](GridLines& g) { g.truncate(e.rows); });
          !s.ok())
        return s;
    }
    return {};
  }
  // In the per-track form every linked pattern gets the same count, each in its own track.
  for (const auto& [track, pattern] : playedBeside(cx, e.track, e.pattern)) {
    auto t = cx.track(track);
    if (!t) return t.status();
    auto site = cx.patternSite(track, pattern);
    if (!site) return site.status();
    if (Status s = resizeRows(cx, *site, *t, e.rows); !s.ok()) return s;
  }
  return {};
}

}  // namespace corv::songtool::edit

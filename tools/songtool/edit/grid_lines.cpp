/*
 * Edits one track's grid as text lines while keeping the author's layout. A line is blank, a count
 * (one integer cell 1..255 standing for that many empty rows) or a row of cells, and locate maps a
 * row number to a line and an offset into it. counts_ decides whether new empty rows are written
 * as counts or as rows of dots: any count line forces counts, otherwise any blank or empty row
 * forces dot rows, otherwise the constructor's default holds. Cells change in place with padding
 * that keeps the columns aligned, and a row that becomes empty merges into neighbouring counts.
 */
#include "tools/songtool/edit/grid_lines.h"

#include <algorithm>

#include "tools/songtool/cells.h"
#include "tools/songtool/compiler/cell_lines.h"

namespace corv::songtool::edit {
namespace {

std::optional<int> countLine(const std::vector<Token>& cells) {
  if (cells.size() != 1) return std::nullopt;
  const auto n = parseInteger(cells[0].text, 1, 255);
  if (!n) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace

std::string withCell(const std::string& line, int column, const std::string& text) {
  const std::vector<Token> cells = splitCells(line);
  if (column < 0 || static_cast<size_t>(column) >= cells.size()) return line;
  const Token& cell = cells[column];
  const size_t start = cell.offset;
  if (static_cast<size_t>(column) + 1 < cells.size()) {
    const size_t next = cells[column + 1].offset;
    // room is the span up to the next cell. Shorter text is padded so the next cell keeps its
    // column, and longer text gets one space and pushes the rest right. In "C-4 .", writing "..."
    // to column 0 gives "... .", while writing "C-4x5" gives "C-4x5 .".
    const size_t room = next - start;
    const std::string filled =
        text.size() < room ? text + std::string(room - text.size(), ' ') : text + " ";
    return line.substr(0, start) + filled + line.substr(next);
  }
  return line.substr(0, start) + text + line.substr(start + cell.text.size());
}

namespace {

// The group of cells [first, first + count) of `line` resized to `wanted` cells: cells go from its
// end with the blanks before them, empty cells (`empty`) come after its last cell.
std::string resizeGroup(const std::string& line, int first, int count, int wanted,
                        const char* empty) {
  const std::vector<Token> cells = splitCells(line);
  const auto endOf = [&](int i) { return cells[i].offset + cells[i].text.size(); };
  if (wanted < count) {
    // Shrinking cuts from the end of the last kept cell to the end of the last dropped one, taking
    // the blanks before the dropped cells: "C-4 D-4 E-4 ." keeping 1 of its 3 notes gives "C-4 .".
    const size_t from = first + wanted > 0 ? endOf(first + wanted - 1) : cells[first].offset;
    size_t to = endOf(first + count - 1);
    // Cut from the line's start: the blanks up to the next cell go too.
    if (first + wanted == 0)
      to = static_cast<size_t>(first + count) < cells.size() ? cells[first + count].offset
                                                             : line.size();
    return line.substr(0, from) + line.substr(to);
  }
  std::string added;
  // Each new cell gets a leading space unless it becomes the line's first cell.
  for (int i = count; i < wanted; ++i) added += std::string(i > 0 || first > 0 ? " " : "") + empty;
  if (first + count == 0) {
    return added + (cells.empty() ? "" : " ") + line;
  }
  const size_t at = endOf(first + count - 1);
  return line.substr(0, at) + added + line.substr(at);
}

}  // namespace

std::string withColumns(const std::string& line, int oldNotes, int oldControls, int newNotes,
                        int newControls) {
  const std::vector<Token> cells = splitCells(line);
  // Blank lines, count lines and rows whose width differs from the old width are left as they are;
  // on a one-column grid, a line holding a count stays a count.
  if (cells.empty() || static_cast<int>(cells.size()) != oldNotes + oldControls ||
      (cells.size() == 1 && countLine(cells)))
    return line;
  // The control group first: it lies after the notes, so their offsets stay.
  std::string out = line;
  if (newControls != oldControls) out = resizeGroup(out, oldNotes, oldControls, newControls, ".");
  if (newNotes != oldNotes) out = resizeGroup(out, 0, oldNotes, newNotes, "...");
  return out;
}

GridLines::GridLines(std::vector<std::string> lines, int noteColumns, int controlColumns,
                     bool countsByDefault)
    : lines_(std::move(lines)),
      noteColumns_(noteColumns),
      width_(noteColumns + controlColumns),
      counts_(countsByDefault) {
  bool anyCount = false;
  bool anyEmpty = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Kind k = kind(i);
    anyCount = anyCount || k == Kind::Count;
    anyEmpty = anyEmpty || k == Kind::Blank || (k == Kind::Row && emptyRow(lines_[i]));
  }
  if (anyCount) {
    counts_ = true;
  } else if (anyEmpty) {
    counts_ = false;
  }
}

GridLines::Kind GridLines::kind(size_t i) const {
  const std::vector<Token> cells = splitCells(lines_[i]);
  if (cells.empty()) return Kind::Blank;
  return countLine(cells) ? Kind::Count : Kind::Row;
}

int GridLines::countOf(size_t i) const { return countLine(splitCells(lines_[i])).value_or(1); }

int GridLines::rowsOf(size_t i) const { return kind(i) == Kind::Count ? countOf(i) : 1; }

int GridLines::rowCount() const {
  int rows = 0;
  for (size_t i = 0; i < lines_.size(); ++i) rows += rowsOf(i);
  return rows;
}

bool GridLines::emptyRow(const std::string& line) const {
  const std::vector<Token> cells = splitCells(line);
  if (static_cast<int>(cells.size()) != width_) return false;
  // A lookup that accepts every table name lets table selections parse. The row is empty only when
  // each note is 0 and each control has type 0 and value 0.
  const TableLookup anyTable = [](std::string_view) -> std::optional<int> { return 1; };
  for (int c = 0; c < width_; ++c) {
    if (c < noteColumns_) {
      const auto note = parseNoteCell(cells[c].text);
      if (!note || *note != 0) return false;
    } else {
      const auto cell = parseControlCell(cells[c].text, anyTable);
      if (!cell || cell->type != 0 || cell->value != 0) return false;
    }
  }
  return true;
}

// Returns the line holding `row` and the row's offset into it. For lines "C-4", "4", "D-4", row 3
// gives {1, 2}, and row 7, past the 6 rows, gives {3, 1}.
std::pair<size_t, int> GridLines::locate(int row) const {
  int at = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const int r = rowsOf(i);
    if (row < at + r) return {i, row - at};
    at += r;
  }
  return {lines_.size(), row - at};
}

// An empty row laid out as the nearest row of cells lays out its columns.
std::string GridLines::rowLineNear(size_t i) const {
  const std::string* model = nullptr;
  // Looks outward one step at a time, before i and then at or after it, for a row as wide as the
  // grid. When i-d-1 falls below zero it wraps to a huge size_t and fails the bound test.
  for (size_t d = 0; d <= lines_.size() && model == nullptr; ++d) {
    for (size_t j : {i - d - 1, i + d}) {
      if (j < lines_.size() && kind(j) == Kind::Row &&
          static_cast<int>(splitCells(lines_[j]).size()) == width_) {
        model = &lines_[j];
        break;
      }
    }
  }
  std::vector<Token> cells;
  if (model != nullptr) cells = splitCells(*model);
  std::string line;
  for (int c = 0; c < width_; ++c) {
    // Columns take the model's offsets relative to its first cell, so model "C-4  0A" gives "...
    // ."; without a model, cells are one space apart.
    const size_t start = model != nullptr && c > 0 ? cells[c].offset - cells[0].offset : 0;
    if (c > 0) line += line.size() < start ? std::string(start - line.size(), ' ') : " ";
    line += c < noteColumns_ ? "..." : ".";
  }
  return line;
}

std::vector<std::string> GridLines::emptyRows(int n, size_t near) const {
  if (n <= 0) return {};
  if (counts_) return {std::to_string(n)};
  return std::vector<std::string>(static_cast<size_t>(n), rowLineNear(near));
}

bool GridLines::joinCounts(size_t i) {
  const bool before = i > 0 && kind(i - 1) == Kind::Count;
  const bool after = i + 1 < lines_.size() && kind(i + 1) == Kind::Count;
  if (!before && !after) return false;
  // The emptied row and the counts beside it become one count: "2", an empty row and "3" give "6".
  // With no count beside it, the row stays as written.
  const int total = (before ? countOf(i - 1) : 0) + 1 + (after ? countOf(i + 1) : 0);
  const size_t first = before ? i - 1 : i;
  const size_t last = after ? i + 1 : i;
  lines_.erase(lines_.begin() + static_cast<long>(first) + 1,
               lines_.begin() + static_cast<long>(last) + 1);
  lines_[first] = std::to_string(total);
  return true;
}

std::string GridLines::cellAt(int row, int column) const {
  const auto [i, offset] = locate(row);
  if (i == lines_.size() || kind(i) != Kind::Row) return {};
  const std::vector<Token> cells = splitCells(lines_[i]);
  return column >= 0 && static_cast<size_t>(column) < cells.size() ? std::string(cells[column].text)
                                                                   : std::string();
}

void GridLines::setCell(int row, int column, const std::string& text, bool empty) {
  auto [i, offset] = locate(row);
  if (i == lines_.size()) {
    if (empty) return;
    std::vector<std::string> added;
    // Past the end, a trailing count absorbs the gap rows when counts are on. Lines "C-4", "4"
    // hold 5 rows, so setting row 7 grows the count to 6 before the new row is appended.
    if (offset > 0 && !lines_.empty() && kind(i - 1) == Kind::Count && counts_) {
      lines_.back() = std::to_string(countOf(i - 1) + offset);
    } else {
      added = emptyRows(offset, i);
    }
    added.push_back(withCell(rowLineNear(i), column, text));
    lines_.insert(lines_.end(), added.begin(), added.end());
    return;
  }
  switch (kind(i)) {
    case Kind::Count: {
      if (empty) return;
      const int n = countOf(i);
      std::vector<std::string> split;
      // A count is split around the written row: count 8 with the row at offset 3 becomes "3", the
      // row and "4".
      if (offset > 0) split.push_back(std::to_string(offset));
      split.push_back(withCell(rowLineNear(i), column, text));
      if (n - offset - 1 > 0) split.push_back(std::to_string(n - offset - 1));
      lines_.erase(lines_.begin() + static_cast<long>(i));
      lines_.insert(lines_.begin() + static_cast<long>(i), split.begin(), split.end());
      return;
    }
    case Kind::Blank:
      if (empty) return;
      lines_[i] = withCell(rowLineNear(i), column, text);
      return;
    case Kind::Row: {
      const std::string changed = withCell(lines_[i], column, text);
      if (changed == lines_[i]) return;
      lines_[i] = changed;
      if (emptyRow(changed)) joinCounts(i);
      return;
    }
  }
}

// Inserts an empty row before `row`. A count holding it, or one just before it, grows by one;
// otherwise a "1" or a dot row goes in. A row past the end adds nothing.
void GridLines::insertRow(int row) {
  auto [i, offset] = locate(row);
  if (i == lines_.size()) return;
  if (kind(i) == Kind::Count) {
    lines_[i] = std::to_string(countOf(i) + 1);
  } else if (i > 0 && kind(i - 1) == Kind::Count) {
    lines_[i - 1] = std::to_string(countOf(i - 1) + 1);
  } else {
    const std::vector<std::string> row1 =
        counts_ ? std::vector<std::string>{"1"} : std::vector<std::string>{rowLineNear(i)};
    lines_.insert(lines_.begin() + static_cast<long>(i), row1.begin(), row1.end());
  }
  (void)offset;
}

void GridLines::deleteRow(int row) {
  auto [i, offset] = locate(row);
  (void)offset;
  if (i == lines_.size()) return;
  // A count above 1 shrinks by one; any other line holding the row is removed.
  if (kind(i) == Kind::Count && countOf(i) > 1) {
    lines_[i] = std::to_string(countOf(i) - 1);
  } else {
    lines_.erase(lines_.begin() + static_cast<long>(i));
  }
}

void GridLines::truncate(int rows) {
  int at = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const int r = rowsOf(i);
    if (at + r <= rows) {
      at += r;
      continue;
    }
    // The line crossing the limit keeps only the rows that fit, so "C-4", "8" cut to 4 rows
    // becomes "C-4", "3". Later lines are dropped, and when `rows` covers every line the loop ends
    // with no change.
    if (at < rows) {
      lines_[i] = std::to_string(rows - at);  // only a count spans more than one row
      ++i;
    }
    lines_.resize(i);
    return;
  }
}

void GridLines::extend(int rows) {
  const int gap = rows - rowCount();
  if (gap <= 0) return;
  // With counts on, a trailing count grows by the gap instead of gaining new lines.
  if (!lines_.empty() && counts_ && kind(lines_.size() - 1) == Kind::Count) {
    lines_.back() = std::to_string(countOf(lines_.size() - 1) + gap);
    return;
  }
  const std::vector<std::string> added = emptyRows(gap, lines_.size());
  lines_.insert(lines_.end(), added.begin(), added.end());
}

// A blank last line becomes one explicit empty row: it joins a count before it, or turns into "1"
// or a dot row.
void GridLines::settleLastLine() {
  if (lines_.empty() || kind(lines_.size() - 1) != Kind::Blank) return;
  const size_t last = lines_.size() - 1;
  if (counts_ && last > 0 && kind(last - 1) == Kind::Count) {
    lines_[last - 1] = std::to_string(countOf(last - 1) + 1);
    lines_.pop_back();
    return;
  }
  lines_[last] = counts_ ? "1" : rowLineNear(last);
}

}  // namespace corv::songtool::edit

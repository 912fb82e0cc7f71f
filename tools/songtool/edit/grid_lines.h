// One track's grid of one pattern as the lines the author wrote: a row of cells, a blank line (an
// empty row) or a lone count N (N empty rows). The tracker's row operations act on these lines and
// keep their style: a cell is written over the old one keeping the columns aligned, a row inside a
// count splits the count around it, a row emptied next to a count joins it again, new empty rows
// are counts where the grid writes counts and rows of empty cells where it writes those. Pure
// functions of the lines; any thread.
#pragma once

#include <string>
#include <vector>

namespace corv::songtool::edit {

class GridLines {
 public:
  // `countsByDefault`: how to write empty rows when the lines show neither style.
  GridLines(std::vector<std::string> lines, int noteColumns, int controlColumns,
            bool countsByDefault);

  const std::vector<std::string>& lines() const { return lines_; }
  // The rows the lines stand for.
  int rowCount() const;
  bool usesCounts() const { return counts_; }

  // The text of cell `column` of `row` as written ("" in an empty row, a count or past the lines).
  std::string cellAt(int row, int column) const;

  // Writes cell `column` (note columns first, then control columns) of `row` as `text`; rows past
  // the lines are added. `empty` says whether `text` is an empty cell.
  void setCell(int row, int column, const std::string& text, bool empty);
  // Inserts an empty row before `row` / deletes `row`: the rows below move. Rows past the lines
  // are empty already, so nothing changes there.
  void insertRow(int row);
  void deleteRow(int row);
  // Cuts the lines to `rows` rows, or adds empty rows up to `rows`.
  void truncate(int rows);
  void extend(int rows);
  // A blank last line reads as no line at all at the end of a block: written as an empty row.
  void settleLastLine();

 private:
  enum class Kind { Row, Blank, Count };
  Kind kind(size_t i) const;
  int rowsOf(size_t i) const;
  int countOf(size_t i) const;
  bool emptyRow(const std::string& line) const;
  // The line holding `row` and the row's offset in it; past the lines: the line count and the
  // distance past the end.
  std::pair<size_t, int> locate(int row) const;
  std::string rowLineNear(size_t i) const;
  std::vector<std::string> emptyRows(int n, size_t near) const;
  // Joins the empty row at line i with the counts beside it; false when there is none.
  bool joinCounts(size_t i);

  std::vector<std::string> lines_;
  int noteColumns_;
  int width_;
  bool counts_;
};

// A row of cells with its note columns and control columns cut or extended with empty cells at
// the end of each group (a blank line or a count is returned as it is).
std::string withColumns(const std::string& line, int oldNotes, int oldControls, int newNotes,
                        int newControls);

// `line` with cell `column` written as `text`, later cells kept in their columns where there is
// room.
std::string withCell(const std::string& line, int column, const std::string& text);

}  // namespace corv::songtool::edit

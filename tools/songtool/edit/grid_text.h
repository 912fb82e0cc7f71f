// Where one track's lines of cells sit in the text, in the form the author chose (a literal block,
// a list of strings and counts, or one string), and how changed lines are written back in that
// form: only the lines that differ are rewritten, new ones take the block's indentation or the
// list's quoting. Stateless; any thread.
#pragma once

#include <string>
#include <vector>

#include "engine/base/status.h"
#include "tools/songtool/edit/source_tree.h"
#include "tools/songtool/edit/text_patch.h"

namespace corv::songtool::edit {

struct GridText {
  enum class Form { Block, List, Single, Empty };
  Form form = Form::Empty;
  int node = -1;  // the scalar, the sequence, or the null value
  std::vector<std::string> lines;
  int firstLine = 0;  // Block: the source line of the first line
  int indent = 0;     // Block: the indentation of its lines
};

// The lines of a grid node (not an alias: the caller follows and checks those).
Result<GridText> readGrid(const SourceTree& tree, int node, const std::string& file);

// Writes `lines` over the grid's old lines. An Empty grid becomes a literal block indented
// `emptyIndent` (a flow list inside brackets).
Status writeGrid(TextPatch& patch, const SourceTree& tree, const GridText& grid,
                 const std::vector<std::string>& lines, int emptyIndent, const std::string& file);

// A new grid's value text: a literal block whose lines are indented `indent` (a quoted list in a
// flow context).
std::string newGridText(const std::vector<std::string>& lines, int indent, bool flow,
                        const std::string& newline);

}  // namespace corv::songtool::edit

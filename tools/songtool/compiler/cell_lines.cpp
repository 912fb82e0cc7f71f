/*
 * Turns a YAML node holding lines of cells into TextLines with source positions, and splits one
 * line into blank-separated tokens with their offsets. textLines accepts a null node (no lines), a
 * sequence of scalars or a single scalar; scalarLines reads the raw source line at the node's mark
 * to learn how the scalar is written, since the parsed value carries no columns. A token's offset
 * then maps back through TextLine::at to a line and column.
 */
#include "tools/songtool/compiler/cell_lines.h"

#include <algorithm>

namespace corv::songtool {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The lines of one scalar, placed in the source by the way it is written.
std::vector<TextLine> scalarLines(const CompileContext& cx, const YAML::Node& n) {
  std::vector<TextLine> result;
  std::vector<std::string> parts = valueLines(n.Scalar());
  const YAML::Mark m = n.Mark();
  const std::vector<std::string>& lines = cx.lines;
  // A mark outside the source gives an empty line and lead '\0', so the scalar is treated as
  // plain.
  const std::string& src =
      m.line >= 0 && static_cast<size_t>(m.line) < lines.size() ? lines[m.line] : "";
  const char lead = static_cast<size_t>(m.column) < src.size() ? src[m.column] : '\0';
  if (lead == '|') {
    // A literal block: value line i is source line mark + 1 + i, after the block's indentation.
    int indent = -1;
    // The block's indentation is the first non-space column of the first non-empty line after the
    // '|' line.
    for (size_t l = m.line + 1; l < lines.size() && indent < 0; ++l) {
      const size_t first = lines[l].find_first_not_of(' ');
      if (first != std::string::npos) indent = static_cast<int>(first);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      result.push_back(
          {parts[i], {m.line + 2 + static_cast<int>(i), std::max(indent, 0) + 1}, true});
    }
  } else if (parts.size() <= 1 && lead != '>') {
    // The column skips an opening quote: "C-4 OFF" with its quote at mark column 10 starts at
    // column 12.
    const int quote = (lead == '"' || lead == '\'') ? 1 : 0;
    result.push_back({parts.empty() ? "" : parts[0], {m.line + 1, m.column + 1 + quote}, true});
  } else {
    // Folded '>' blocks and multi-line plain or quoted scalars have no known columns, so every
    // line points at the node.
    for (std::string& p : parts) result.push_back({std::move(p), posOf(n), false});
  }
  return result;
}

}  // namespace

std::vector<std::string> valueLines(const std::string& value) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : value) {
    if (c == '\n') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A trailing newline adds no empty line, but inner empty lines stay: "a\n\nb\n" gives "a", ""
  // and "b".
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

std::vector<Token> splitCells(std::string_view line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    // Token text views the given line, so tokens stay valid only as long as that line's storage.
    if (i > start) tokens.push_back({line.substr(start, i - start), start});
  }
  return tokens;
}

std::vector<TextLine> textLines(CompileContext& cx, const YAML::Node& n) {
  std::vector<TextLine> result;
  if (n.IsNull()) return result;
  if (n.IsSequence()) {
    for (const auto& item : n) {
      if (!item.IsScalar()) {
        // A bad item is reported and skipped; the remaining items still give their lines.
        cx.error(item, "expected one line of cells");
        continue;
      }
      for (TextLine& l : textLines(cx, item)) result.push_back(std::move(l));
    }
    return result;
  }
  if (!n.IsScalar()) {
    cx.error(n, "expected lines of cells (a block '|' or a list of strings)");
    return result;
  }
  return scalarLines(cx, n);
}

}  // namespace corv::songtool

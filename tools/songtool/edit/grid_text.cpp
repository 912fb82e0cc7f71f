/*
 * Reads a track's grid of cells out of the source tree in whichever of four forms it is written (a
 * literal block, a list of strings and counts, one string, or a null value) and writes a changed
 * set of lines back in that same form. readGrid records the form, the lines and, for a block,
 * where its lines start and how deep they are indented. writeGrid takes that GridText with the new
 * lines, trims the unchanged lines at both ends and hands only the differing middle to the form's
 * writer. Nothing is changed in place: every edit is recorded in the TextPatch against offsets in
 * the unedited tree.
 */
#include "tools/songtool/edit/grid_text.h"

#include <algorithm>

#include "tools/songtool/cells.h"
#include "tools/songtool/compiler/cell_lines.h"
#include "tools/songtool/edit/layout_writer.h"

namespace corv::songtool::edit {
namespace {

// A count is all digits and within 1..255, so "0", "256" or "+3" are lines of cells, not counts.
bool isCountLine(const std::string& line) {
  return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos &&
         parseInteger(line, 1, 255).has_value();
}

Status refuse(const SourceTree& tree, int node, const std::string& why, const std::string& file) {
  return Status::invalid(why, positionOf(tree, node, file));
}

// An item of a list grid: a count as a plain number, a line quoted as `like` is (double quotes
// when there is no line to follow).
std::string listItem(const SourceTree& tree, const std::string& line, int like) {
  // Counts stay bare so they keep reading as numbers; every other line is quoted to match the item
  // `like`.
  if (isCountLine(line)) return line;
  return like < 0 ? quotedText(line) : scalarTextLike(tree, like, line);
}

// The item whose quoting new lines follow: the nearest line item (not a count).
int lineItemNear(const SourceTree& tree, int seq, int at) {
  // Searches outward from the gap before position `at`: for at = 3 it tries items 2 and 3, then 1
  // and 4, then 0 and 5, and returns the first that is not a count, or -1 when every item is a
  // count.
  const int n = tree.itemCount(seq);
  for (int d = 0; d <= n; ++d) {
    for (int i : {at - d - 1, at + d}) {
      if (i >= 0 && i < n && !isCountLine(tree[tree.item(seq, i)].value)) return tree.item(seq, i);
    }
  }
  return -1;
}

Status writeBlock(TextPatch& patch, const SourceTree& tree, const GridText& g,
                  const std::vector<std::string>& lines, size_t p, size_t k, size_t j,
                  const std::string& file) {
  // p is the count of unchanged leading lines, k the count of old lines replaced and j the count
  // of new lines written in their place; a blank line is written without indentation so it carries
  // no trailing spaces.
  const std::string indent(static_cast<size_t>(g.indent), ' ');
  const std::string& nl = tree.newline();
  const auto render = [&](const std::string& l) { return l.empty() ? l : indent + l; };
  const size_t n = g.lines.size();
  const auto line = [&](size_t i) { return g.firstLine + static_cast<int>(i); };
  // With both sides non-empty, source lines p..p+k-1 are replaced from the start of the first to
  // the end of the last, so the line break after the last is kept and the new lines are joined by
  // the tree's newline.
  if (k > 0 && j > 0) {
    std::string text;
    for (size_t t = 0; t < j; ++t) text += (t ? nl : "") + render(lines[p + t]);
    patch.replace(tree.lineStart(line(p)), tree.lineEnd(line(p + k - 1)), text);
  } else if (k == 0) {
    std::string text;
    // A pure insertion goes in front of old line p, each new line ending in a newline; at the end
    // of the block it goes after the last line with each new line preceded by one, since no
    // following line is there to insert before.
    if (p < n) {
      for (size_t t = 0; t < j; ++t) text += render(lines[p + t]) + nl;
      patch.insert(tree.lineStart(line(p)), text);
    } else if (n > 0) {
      for (size_t t = 0; t < j; ++t) text += nl + render(lines[p + t]);
      patch.insert(tree.lineEnd(line(n - 1)), text);
    } else {
      return refuse(tree, g.node, "this block holds no line to place new lines after", file);
    }
  } else if (p + k < n) {
    patch.replace(tree.lineStart(line(p)), tree.lineStart(line(p + k)), "");
  } else if (p > 0) {
    patch.replace(tree.lineEnd(line(p - 1)), tree.lineEnd(line(n - 1)), "");
  } else {
    return refuse(tree, g.node, "cannot remove every line of a block", file);
  }
  return {};
}

Status writeList(TextPatch& patch, const SourceTree& tree, const GridText& g,
                 const std::vector<std::string>& lines, size_t p, size_t k, size_t j,
                 const std::string& file) {
  // The first min(k, j) old items are rewritten one for one; when an item changes kind (count to
  // line or back) its quoting comes from the nearest line item rather than from the old count.
  const size_t common = std::min(k, j);
  for (size_t t = 0; t < common; ++t) {
    const int old = tree.item(g.node, static_cast<int>(p + t));
    const std::string& line = lines[p + t];
    const bool oldCount = isCountLine(tree[old].value);
    const int like =
        oldCount == isCountLine(line) ? old : lineItemNear(tree, g.node, static_cast<int>(p + t));
    if (Status s = replaceNode(patch, tree, old, listItem(tree, line, like), file); !s.ok())
      return s;
  }
  // Surplus new lines are inserted as items at p + k, all quoted like the line item nearest that
  // spot; surplus old items p + j .. p + k - 1 are removed.
  if (j > k) {
    std::vector<std::string> items;
    const int like = lineItemNear(tree, g.node, static_cast<int>(p + k));
    for (size_t t = k; t < j; ++t) items.push_back(listItem(tree, lines[p + t], like));
    return insertItems(patch, tree, g.node, static_cast<int>(p + k), items, file);
  }
  if (k > j)
    return removeItems(patch, tree, g.node, static_cast<int>(p + j), static_cast<int>(p + k), file);
  return {};
}

}  // namespace

Result<GridText> readGrid(const SourceTree& tree, int node, const std::string& file) {
  GridText g;
  g.node = node;
  const SourceNode& n = tree[node];
  switch (n.type) {
    // A null value holds no lines; writeGrid later replaces it with a whole new grid.
    case NodeType::Null:
      g.form = GridText::Form::Empty;
      return g;
    case NodeType::Scalar:
      // A scalar whose end the tree could not fix has no range to rewrite, so it is refused before
      // its style is looked at.
      if (n.end == kUnknownEnd) {
        return refuse(tree, node,
                      "these lines are written in a layout the editor does not follow "
                      "(a block with an indentation indicator or kept trailing lines, "
                      "or a plain string over several lines)",
                      file);
      }
      if (n.style == ScalarStyle::Folded) {
        return refuse(tree, node,
                      "folded lines (>) cannot be edited; write them as a literal "
                      "block (|)",
                      file);
      }
      if (n.style == ScalarStyle::Literal) {
        g.form = GridText::Form::Block;
        g.lines = valueLines(n.value);
        // The block's lines are taken to start on the line after the one holding its content; the
        // indentation comes from the first non-blank line from there on and stays 0 when there is
        // none.
        g.firstLine = tree.lineOf(n.content) + 1;
        for (int l = g.firstLine; l < tree.lineCount(); ++l) {
          const std::string_view text(tree.text().data() + tree.lineStart(l),
                                      tree.lineEnd(l) - tree.lineStart(l));
          const size_t first = text.find_first_not_of(' ');
          if (first != std::string_view::npos) {
            g.indent = static_cast<int>(first);
            break;
          }
        }
        return g;
      }
      if (n.value.find('\n') != std::string::npos) {
        return refuse(tree, node,
                      "a quoted string over several lines cannot be edited; write "
                      "the lines as a block (|) or a list",
                      file);
      }
      // Any other single-line scalar, whatever its quoting, is a one-line grid.
      g.form = GridText::Form::Single;
      g.lines = {n.value};
      return g;
    case NodeType::Sequence:
      g.form = GridText::Form::List;
      for (int item : n.children) {
        const SourceNode& it = tree[item];
        // Aliases are refused separately so the message points at the alias and says how to edit
        // it.
        if (it.type == NodeType::Alias) {
          return refuse(tree, item,
                        "a line of this list is an alias; write it out to edit the "
                        "list",
                        file);
        }
        // Each item must be one line: a single-line scalar that is neither a block nor of unknown
        // end; counts and strings both pass here.
        if (it.type != NodeType::Scalar || it.value.find('\n') != std::string::npos ||
            it.end == kUnknownEnd || it.style == ScalarStyle::Literal ||
            it.style == ScalarStyle::Folded) {
          return refuse(tree, item, "expected one line of cells (a string or a count)", file);
        }
        g.lines.push_back(it.value);
      }
      return g;
    default:
      return refuse(tree, node, "expected lines of cells (a block '|' or a list of strings)", file);
  }
}

Status writeGrid(TextPatch& patch, const SourceTree& tree, const GridText& g,
                 const std::vector<std::string>& lines, int emptyIndent, const std::string& file) {
  const size_t n = g.lines.size();
  const size_t m = lines.size();
  // Example of the trimming: old [a, b, c] and new [a, x, y, c] give p = 1, s = 1, k = 1 and j =
  // 2, so only b is replaced, by x and y.
  size_t p = 0;
  while (p < n && p < m && g.lines[p] == lines[p]) ++p;
  // The suffix is bounded by n - p and m - p so it never overlaps the prefix: old [a, a] and new
  // [a] give p = 1 and s = 0, hence k = 1 and j = 0.
  size_t s = 0;
  while (s < n - p && s < m - p && g.lines[n - 1 - s] == lines[m - 1 - s]) ++s;
  const size_t k = n - p - s;
  const size_t j = m - p - s;
  // Identical lines leave the patch untouched.
  if (k == 0 && j == 0) return {};
  switch (g.form) {
    case GridText::Form::Block:
      return writeBlock(patch, tree, g, lines, p, k, j, file);
    case GridText::Form::List:
      return writeList(patch, tree, g, lines, p, k, j, file);
    case GridText::Form::Single:
      // With exactly one line the string is rewritten in place; with more the whole string becomes
      // a flow list, each line quoted like the old string and counts left bare.
      if (m == 1) return replaceScalar(patch, tree, g.node, lines[0], file);
      {
        std::string text = "[";
        for (size_t i = 0; i < m; ++i) text += (i ? ", " : "") + listItem(tree, lines[i], g.node);
        return replaceNode(patch, tree, g.node, text + "]", file);
      }
    case GridText::Form::Empty:
      // A null grid gets a whole new value: a flow list when any enclosing collection is flow,
      // else a literal block indented emptyIndent.
      return replaceNode(patch, tree, g.node,
                         newGridText(lines, emptyIndent, inFlow(tree, g.node), tree.newline()),
                         file);
  }
  return {};
}

std::string newGridText(const std::vector<std::string>& lines, int indent, bool flow,
                        const std::string& newline) {
  // Example: lines {"C-4", "", "3"} with indent 4 give "|", then "    C-4", an empty line and "
  // 3", each on its own line; in flow they give ["C-4", "", 3].
  if (flow) {
    std::string text = "[";
    for (size_t i = 0; i < lines.size(); ++i) {
      text += (i ? ", " : "") + (isCountLine(lines[i]) ? lines[i] : quotedText(lines[i]));
    }
    return text + "]";
  }
  std::string text = "|";
  for (const std::string& l : lines) {
    text += newline + (l.empty() ? l : std::string(static_cast<size_t>(indent), ' ') + l);
  }
  return text;
}

}  // namespace corv::songtool::edit

// One use of an alias written out in full: the anchored node's text copied in place of the alias,
// its lines moved by the difference between the two places' indentation.
#include "tools/songtool/edit/edits.h"
#include "tools/songtool/edit/layout_writer.h"

namespace corv::songtool::edit {
namespace {

// The column the entries of a node's collection start at (its parent's keys or dashes).
int parentColumn(const SourceTree& tree, int node) {
  const int parent = tree[node].parent;
  return parent < 0 ? 0 : tree.columnOf(tree[parent].content);
}

// `text` with every line after the first moved right by `delta` columns (left when negative);
// nothing when a line has too few leading spaces to move left.
std::optional<std::string> indented(const std::string& text, int delta) {
  std::string out;
  size_t at = 0;
  bool first = true;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    const bool blank = line.find_first_not_of(" \r") == std::string::npos;
    if (!first && !blank) {
      if (delta >= 0) {
        line.insert(0, static_cast<size_t>(delta), ' ');
      } else if (line.compare(0, static_cast<size_t>(-delta), std::string(-delta, ' ')) == 0) {
        line.erase(0, static_cast<size_t>(-delta));
      } else {
        return std::nullopt;
      }
    }
    out += line;
    if (end == text.size()) break;
    out += '\n';
    at = end + 1;
    first = false;
  }
  return out;
}

}  // namespace

Status planEdit(EditContext& cx, const ExpandAlias& e) {
  const SourceTree& tree = cx.tree;
  auto t = cx.track(e.track);
  if (!t) return t.status();
  int use = -1;
  std::string what;
  if (!e.module.empty()) {
    auto m = cx.module(*t, e.module);
    if (!m) return m.status();
    use = m->item;
    what = m->where;
  } else {
    auto site = cx.patternSite(e.track, e.pattern);
    if (!site) return site.status();
    use = site->gridUse;
    what = site->where;
  }
  if (use < 0 || tree[use].type != NodeType::Alias)
    return cx.error(use, what + " is not written as an alias");
  const int anchored = tree.deref(use);
  const SourceNode& a = tree[anchored];
  if (a.end == kUnknownEnd || tree[use].end == kUnknownEnd)
    return cx.error(use, what + ": the anchored node's end is not found");
  if (Status s = checkNotShared(tree, tree[use].parent, what, cx.file); !s.ok()) return s;
  const bool blockCollection = !a.flow && (a.type == NodeType::Map || a.type == NodeType::Sequence);
  if (blockCollection && inFlow(tree, use)) {
    return cx.error(use, what + ": its anchor is a block, which cannot be written inside brackets");
  }
  // The copy keeps the anchor's layout relative to the collection around it.
  const int delta = parentColumn(tree, use) - parentColumn(tree, anchored);
  auto copy = indented(textWithoutAnchors(tree, anchored, a.content, a.end), delta);
  if (!copy) return cx.error(use, what + ": its anchor's lines cannot move left to this place");
  const SourceNode& parent = tree[tree[use].parent];
  if (blockCollection && parent.type == NodeType::Map) {
    // A block collection under a key starts on the next line.
    const int column = tree.columnOf(a.content) + delta;
    const std::string at = tree.newline() + std::string(static_cast<size_t>(column), ' ');
    size_t from = tree[use].begin;
    while (from > 0 && tree.text()[from - 1] == ' ') --from;
    cx.patch.replace(from, tree[use].end, at + *copy);
    return {};
  }
  cx.patch.replace(tree[use].begin, tree[use].end, *copy);
  return {};
}

}  // namespace corv::songtool::edit

/*
 * Records edits to YAML source text in a TextPatch while keeping the author's layout: it picks
 * plain, single- or double-quoted text for scalars, places new items and entries in flow or block
 * collections with their neighbours' indentation and commas, removes them together with their line
 * breaks, strips anchors from copied text and refuses edits inside nodes that aliases repeat. All
 * offsets come from the SourceTree of the unedited text, and nothing is applied here. A node whose
 * end the tree could not fix (kUnknownEnd) is refused through unplaceable, as it has no range to
 * rewrite.
 */
#include "tools/songtool/edit/layout_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace corv::songtool::edit {
namespace {

struct Span {
  size_t begin;
  size_t end;
};

Status unplaceable(const SourceTree& tree, int node, const std::string& what,
                   const std::string& file) {
  return Status::invalid("cannot place the edit: " + what +
                             " is written in a layout the editor "
                             "does not follow (a plain scalar over several lines, a block scalar "
                             "with an indentation indicator or kept trailing lines)",
                         positionOf(tree, node, file));
}

// Start of the next line, or the end of the text on the last line, so a removal up to it takes the
// line break with it.
size_t nextLineStart(const SourceTree& tree, size_t offset) {
  const int line = tree.lineOf(offset);
  return line + 1 < tree.lineCount() ? tree.lineStart(line + 1) : tree.text().size();
}

bool sameLine(const SourceTree& tree, size_t a, size_t b) {
  return tree.lineOf(a) == tree.lineOf(b);
}

// Removes entries [from, to) of a flow collection whose entries occupy `spans`: with the comma
// after them when the next entry follows on the same line, else with the comma before them, so
// that the line breaks between entries stay where they were.
void removeFlowSpans(TextPatch& patch, const SourceTree& tree, const std::vector<Span>& spans,
                     int from, int to) {
  // Example with "[a, b, c]" on one line: removing b (from 1, to 2) cuts "b, "; removing c (from
  // 2, to 3) cuts ", c" after b; removing all three cuts from a through c, leaving "[]".
  const int n = static_cast<int>(spans.size());
  if (to < n && (from == 0 || sameLine(tree, spans[to - 1].end, spans[to].begin))) {
    patch.replace(spans[from].begin, spans[to].begin, "");
  } else if (from > 0) {
    patch.replace(spans[from - 1].end, spans[to - 1].end, "");
  } else {
    patch.replace(spans[0].begin, spans[n - 1].end, "");
  }
}

// The dash of a block sequence's item, or npos when something else precedes the item.
size_t dashOf(const SourceTree& tree, int item) {
  const std::string& t = tree.text();
  // Only spaces and tabs may lie between the dash and the item's start; anything else gives npos.
  size_t p = tree[item].begin;
  while (p > 0 && (t[p - 1] == ' ' || t[p - 1] == '\t')) --p;
  if (p == 0 || t[p - 1] != '-') return std::string::npos;
  return p - 1;
}

bool plainSafe(std::string_view v, bool flow) {
  // Plain text must read back as the same string: empty text and the null spellings would read as
  // null, and a lone "-" stays plain only in flow.
  if (v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL") return false;
  if (v == "-") return flow;
  const unsigned char first = static_cast<unsigned char>(v.front());
  // A minus starts a plain scalar when a number follows it (a dash and a space would be a list).
  const bool negative = first == '-' && v.size() > 1 &&
                        (std::isdigit(static_cast<unsigned char>(v[1])) || v[1] == '.');
  // The first character must be a letter, digit, '_', '/', '+', '(' or a minus before a digit or
  // '.', so "-1" and "-.5" stay plain while "- x" and "-a" are quoted.
  if (!std::isalnum(first) && first != '_' && first != '/' && first != '+' && first != '(' &&
      !negative)
    return false;
  if (v.back() == ' ' || v.back() == ':') return false;
  // Control characters, a '#' after a space (which starts a comment) and a ':' before a space
  // force quoting; in flow every ':' and each of , [ ] { } do too.
  for (size_t i = 0; i < v.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == '#' && i > 0 && v[i - 1] == ' ') return false;
    if (c == ':' && (flow || i + 1 == v.size() || v[i + 1] == ' ')) return false;
    if (flow && (c == ',' || c == '[' || c == ']' || c == '{' || c == '}')) return false;
  }
  return true;
}

std::string doubleQuoted(std::string_view v) {
  std::string s = "\"";
  for (char ch : v) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Quote and backslash get a backslash before them; control characters become \x and two hex
    // digits, so a tab is written as \x09.
    if (c == '"' || c == '\\') {
      s += '\\';
      s += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else {
      s += ch;
    }
  }
  return s + "\"";
}

std::string singleQuoted(std::string_view v) {
  std::string s = "'";
  for (char c : v) {
    // A single quote is written twice, so it's becomes 'it''s'; single quoting has no escapes, so
    // this is its only change.
    s += c;
    if (c == '\'') s += '\'';
  }
  return s + "'";
}

// Single-quoted text cannot carry control characters as escapes, so scalarTextLike falls back to
// double quotes when this is false.
bool printable(std::string_view v) {
  for (char c : v) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::vector<Span> itemSpans(const SourceTree& tree, int seq) {
  std::vector<Span> spans;
  for (int i = 0; i < tree.itemCount(seq); ++i) {
    const SourceNode& n = tree[tree.item(seq, i)];
    spans.push_back({n.begin, n.end});
  }
  return spans;
}

std::vector<Span> entrySpans(const SourceTree& tree, int map) {
  std::vector<Span> spans;
  for (int e = 0; e < tree.entryCount(map); ++e) {
    // An entry's span runs from its key's start to its value's end.
    spans.push_back({tree[tree.keyOf(map, e)].begin, tree[tree.valueOf(map, e)].end});
  }
  return spans;
}

bool known(const std::vector<Span>& spans) {
  for (const Span& s : spans) {
    if (s.end == kUnknownEnd) return false;
  }
  return true;
}

}  // namespace

Position positionOf(const SourceTree& tree, int node, const std::string& file) {
  // A negative node gives a position naming only the file; otherwise the 1-based line and column
  // of the node's content.
  if (node < 0) return Position::inText(file);
  const size_t at = tree[node].content;
  return Position::inText(file, tree.lineOf(at) + 1, tree.columnOf(at) + 1);
}

bool inFlow(const SourceTree& tree, int node) {
  // Only ancestors are checked, so a flow collection counts as in flow only when one of its
  // parents is flow.
  for (int p = tree[node].parent; p >= 0; p = tree[p].parent) {
    if (tree[p].flow) return true;
  }
  return false;
}

std::string scalarText(std::string_view value, bool flow) {
  return plainSafe(value, flow) ? std::string(value) : doubleQuoted(value);
}

std::string quotedText(std::string_view value) { return doubleQuoted(value); }

std::string scalarTextLike(const SourceTree& tree, int like, std::string_view value) {
  // New text follows the quoting of `like`: single quotes stay single unless the text has control
  // characters, double stay double, and any other style is written plain when safe in like's
  // context, else double-quoted.
  switch (tree[like].style) {
    case ScalarStyle::SingleQuoted:
      return printable(value) ? singleQuoted(value) : doubleQuoted(value);
    case ScalarStyle::DoubleQuoted:
      return doubleQuoted(value);
    default:
      return scalarText(value, inFlow(tree, like));
  }
}

Status replaceScalar(TextPatch& patch, const SourceTree& tree, int node, std::string_view value,
                     const std::string& file) {
  const SourceNode& n = tree[node];
  if (n.end == kUnknownEnd) return unplaceable(tree, node, "this value", file);
  // An empty null (content and end at one offset) gets the new text inserted there after a space,
  // so it does not run into what precedes it.
  if (n.type == NodeType::Null && n.content == n.end) {
    patch.insert(n.content, " " + scalarText(value, inFlow(tree, node)));
    return {};
  }
  if (n.type != NodeType::Scalar && n.type != NodeType::Null) {
    return Status::invalid("expected a single value here", positionOf(tree, node, file));
  }
  // Block scalars are refused; other scalars are rewritten from content to end, so whatever lies
  // between the node's begin and its content stays.
  if (n.style == ScalarStyle::Literal || n.style == ScalarStyle::Folded) {
    return Status::invalid("this value is a block scalar; write it on one line to edit it here",
                           positionOf(tree, node, file));
  }
  patch.replace(n.content, n.end, scalarTextLike(tree, node, value));
  return {};
}

Status replaceNode(TextPatch& patch, const SourceTree& tree, int node, std::string text,
                   const std::string& file) {
  const SourceNode& n = tree[node];
  if (n.end == kUnknownEnd) return unplaceable(tree, node, "this value", file);
  // As in replaceScalar, an empty null gets a space in front of the new text.
  if (n.content == n.end && n.type == NodeType::Null) text = " " + text;
  patch.replace(n.content, n.end, std::move(text));
  return {};
}

int blockColumn(const SourceTree& tree, int collection) {
  return tree.columnOf(tree[collection].content);
}

int itemContentColumn(const SourceTree& tree, int seq) {
  // An empty sequence's items are taken to sit two columns past its own column, as after "- ".
  if (tree.itemCount(seq) == 0) return blockColumn(tree, seq) + 2;
  return tree.columnOf(tree[tree.item(seq, 0)].begin);
}

Status insertItems(TextPatch& patch, const SourceTree& tree, int seq, int at,
                   const std::vector<std::string>& items, const std::string& file) {
  const SourceNode& s = tree[seq];
  const int n = tree.itemCount(seq);
  const std::vector<Span> spans = itemSpans(tree, seq);
  if (s.flow) {
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) joined += (i ? ", " : "") + items[i];
    if (n == 0) {
      // In flow, an empty collection takes the items right after its content offset; before item
      // `at` they go with a trailing ", ", at the end with a leading one.
      patch.insert(s.content + 1, joined);
    } else if (at < n) {
      patch.insert(spans[at].begin, joined + ", ");
    } else if (spans[n - 1].end == kUnknownEnd) {
      return unplaceable(tree, tree.item(seq, n - 1), "the last item", file);
    } else {
      patch.insert(spans[n - 1].end, ", " + joined);
    }
    return {};
  }
  const int column = blockColumn(tree, seq);
  const std::string indent(static_cast<size_t>(column), ' ');
  // The dash keeps the list's spacing: a list at column 2 whose items' content starts at column 6
  // gives a gap of 3, so "-   "; the gap is never below 1.
  const int gap = std::max(1, itemContentColumn(tree, seq) - column - 1);
  const std::string dash = "-" + std::string(static_cast<size_t>(gap), ' ');
  const std::string& nl = tree.newline();
  std::string text;
  if (at < n) {
    const size_t d = dashOf(tree, tree.item(seq, at));
    // Whole lines go in front of the line holding item `at`, so its dash must begin that line.
    if (d == std::string::npos || !tree.startsLine(d)) {
      return Status::invalid("cannot place a new item before this one: it does not start its line",
                             positionOf(tree, tree.item(seq, at), file));
    }
    for (const std::string& item : items) text += indent + dash + item + nl;
    patch.insert(tree.lineStart(tree.lineOf(d)), text);
    return {};
  }
  if (spans[n - 1].end == kUnknownEnd)
    return unplaceable(tree, tree.item(seq, n - 1), "the last item", file);
  for (const std::string& item : items) text += nl + indent + dash + item;
  // Appending goes at the end of the line holding the last item's end, each new item preceded by a
  // newline, so anything after the last item on its line stays there.
  patch.insert(tree.endOfLineAt(spans[n - 1].end), text);
  return {};
}

Status removeItems(TextPatch& patch, const SourceTree& tree, int seq, int from, int to,
                   const std::string& file) {
  const int n = tree.itemCount(seq);
  if (from >= to) return {};
  const std::vector<Span> spans = itemSpans(tree, seq);
  // The neighbours just outside [from, to) are checked too because removeFlowSpans may cut from or
  // up to them.
  for (int i = std::max(0, from - 1); i < std::min(n, to + 1); ++i) {
    if (spans[i].end == kUnknownEnd) return unplaceable(tree, tree.item(seq, i), "an item", file);
  }
  if (tree[seq].flow) {
    removeFlowSpans(patch, tree, spans, from, to);
    return {};
  }
  // Emptying a block list is refused; otherwise the items go as whole lines, from the start of the
  // first one's dash line to the start of the line after the last removed item.
  if (from == 0 && to == n) {
    return Status::invalid("cannot remove every item of a block list", positionOf(tree, seq, file));
  }
  const size_t d = dashOf(tree, tree.item(seq, from));
  if (d == std::string::npos || !tree.startsLine(d)) {
    return Status::invalid("cannot remove this item: it does not start its line",
                           positionOf(tree, tree.item(seq, from), file));
  }
  patch.replace(tree.lineStart(tree.lineOf(d)), nextLineStart(tree, spans[to - 1].end), "");
  return {};
}

Status addEntry(TextPatch& patch, const SourceTree& tree, int map, const std::string& entry,
                const std::string& file, int before) {
  const SourceNode& m = tree[map];
  const int n = tree.entryCount(map);
  const std::vector<Span> spans = entrySpans(tree, map);
  if (m.flow) {
    // In flow, the entry goes right after the map's content offset when the map is empty, in front
    // of entry `before` with a trailing ", " when before >= 0, else after the last entry.
    if (n == 0) {
      patch.insert(m.content + 1, entry);
    } else if (before >= 0) {
      patch.insert(spans[before].begin, entry + ", ");
    } else if (spans[n - 1].end == kUnknownEnd) {
      return unplaceable(tree, tree.valueOf(map, n - 1), "the last entry", file);
    } else {
      patch.insert(spans[n - 1].end, ", " + entry);
    }
    return {};
  }
  // Block entries are written at the map's column; before an entry, the new line goes in front of
  // that entry's line, which the entry must start.
  const std::string indent(static_cast<size_t>(blockColumn(tree, map)), ' ');
  if (before >= 0) {
    if (!tree.startsLine(spans[before].begin)) {
      return Status::invalid("cannot place a new entry before this one: it does not start its line",
                             positionOf(tree, tree.keyOf(map, before), file));
    }
    patch.insert(tree.lineStart(tree.lineOf(spans[before].begin)), indent + entry + tree.newline());
    return {};
  }
  if (spans[n - 1].end == kUnknownEnd)
    return unplaceable(tree, tree.valueOf(map, n - 1), "the last entry", file);
  patch.insert(tree.endOfLineAt(spans[n - 1].end), tree.newline() + indent + entry);
  return {};
}

Status removeEntry(TextPatch& patch, const SourceTree& tree, int map, int entry,
                   const std::string& file) {
  const int n = tree.entryCount(map);
  const std::vector<Span> spans = entrySpans(tree, map);
  if (!known(spans)) return unplaceable(tree, tree.valueOf(map, entry), "an entry", file);
  if (tree[map].flow) {
    removeFlowSpans(patch, tree, spans, entry, entry + 1);
    return {};
  }
  // An entry that starts its line goes as whole lines; one sharing its line with text before it,
  // for instance a first key after a dash, is cut up to the next entry's start so that entry moves
  // into its place, and is refused when it is the last.
  if (tree.startsLine(spans[entry].begin)) {
    patch.replace(tree.lineStart(tree.lineOf(spans[entry].begin)),
                  nextLineStart(tree, spans[entry].end), "");
  } else if (entry + 1 < n) {
    patch.replace(spans[entry].begin, spans[entry + 1].begin, "");
  } else {
    return Status::invalid("cannot remove the only entry of this mapping",
                           positionOf(tree, tree.keyOf(map, entry), file));
  }
  return {};
}

// The text between from and to with each anchor of node and its descendants removed, when that
// anchor begins inside [from, to).
std::string textWithoutAnchors(const SourceTree& tree, int node, size_t from, size_t to) {
  const std::string& t = tree.text();
  std::vector<Span> cut;
  std::vector<int> todo = {node};
  while (!todo.empty()) {
    const SourceNode& n = tree[todo.back()];
    todo.pop_back();
    for (int c : n.children) todo.push_back(c);
    // Each anchor is taken to start at its node's begin; the cut covers "&", the name and the
    // blanks after it, and when the anchor ends its line the blanks before it go too. Example:
    // "key: &a" before a line break loses " &a", leaving "key:".
    if (n.anchor == 0 || n.begin < from || n.begin >= to) continue;
    size_t begin = n.begin;
    size_t end = begin + 1 + tree.anchorName(n.anchor).size();
    while (end < t.size() && (t[end] == ' ' || t[end] == '\t')) ++end;
    if (end == t.size() || t[end] == '\n' || t[end] == '\r') {
      while (begin > from && (t[begin - 1] == ' ' || t[begin - 1] == '\t')) --begin;
    }
    cut.push_back({begin, end});
  }
  // Cuts are sorted by start because the stack visits nodes out of text order; the kept pieces
  // between them are then appended in order.
  std::sort(cut.begin(), cut.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string text;
  size_t at = from;
  for (const Span& c : cut) {
    text.append(t, at, c.begin - at);
    at = c.end;
  }
  text.append(t, at, to - at);
  return text;
}

Status removeEntries(TextPatch& patch, const SourceTree& tree, int map,
                     const std::vector<int>& entries, const std::string& file) {
  // Block entries are removed one at a time, each against offsets of the unedited tree.
  if (!tree[map].flow) {
    for (int e : entries) {
      if (Status s = removeEntry(patch, tree, map, e, file); !s.ok()) return s;
    }
    return {};
  }
  const std::vector<Span> spans = entrySpans(tree, map);
  if (!known(spans)) return unplaceable(tree, map, "this mapping", file);
  // Consecutive indices are grouped so each run is one cut and no comma is removed twice: entries
  // {1, 2, 4} give the runs [1, 3) and [4, 5).
  for (size_t i = 0; i < entries.size();) {
    size_t j = i + 1;
    while (j < entries.size() && entries[j] == entries[j - 1] + 1) ++j;
    removeFlowSpans(patch, tree, spans, entries[i], entries[j - 1] + 1);
    i = j;
  }
  return {};
}

Status checkNotShared(const SourceTree& tree, int node, const std::string& what,
                      const std::string& file, int use) {
  // With no shared ancestor reported the edit goes ahead; otherwise the error names the anchor and
  // the 1-based lines of its aliases, leaving out `use`.
  const int shared = tree.sharedAncestor(node);
  if (shared < 0) return {};
  const uint32_t anchor = tree[shared].anchor;
  const std::string name = tree.anchorName(anchor);
  const auto lineOf = [&](int n) { return std::to_string(tree.lineOf(tree[n].begin) + 1); };
  std::string lines;
  for (int alias : tree.aliasesOf(anchor)) {
    if (alias != use) lines += (lines.empty() ? "" : ", ") + lineOf(alias);
  }
  const std::string tail =
      ": an edit here would change every use of it; write the use out in "
      "full (without the alias) to edit it alone";
  // When the edit reaches the node through the alias `use`, the error is placed at that alias and
  // speaks of it; otherwise it is placed at the node and lists every alias line.
  if (use >= 0 && tree[use].type == NodeType::Alias) {
    return Status::invalid(what + " is written as *" + name +
                               ", which repeats the node anchored "
                               "as &" +
                               name + " (line " + lineOf(shared) + ")" +
                               (lines.empty() ? "" : ", also repeated at line " + lines) + tail,
                           positionOf(tree, use, file));
  }
  return Status::invalid(what + " lies in the node anchored as &" + name + " (line " +
                             lineOf(shared) + "), which *" + name + " repeats at line " + lines +
                             tail,
                         positionOf(tree, node, file));
}

}  // namespace corv::songtool::edit

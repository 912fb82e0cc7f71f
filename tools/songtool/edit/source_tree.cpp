/*
 * Builds a SourceTree by running yaml-cpp's parser with a TreeBuilder event handler that appends
 * one SourceNode per event to a flat vector. A stack of open collections supplies each node's
 * parent, and each node's end is found by scanning the text in the node's own style. parse also
 * records line starts and the newline convention, and shifts parser marks past a UTF-8 byte order
 * mark. The query methods work on node indices: deref follows an alias through anchorNodes_, maps
 * are read as key/value child pairs, and the line helpers binary-search lineStarts_. A node whose
 * end the scan cannot confirm keeps kUnknownEnd.
 */
#include "tools/songtool/edit/source_tree.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <sstream>

namespace corv::songtool::edit {
namespace {

// Blanks exclude line breaks, so scans that use them stay on one line.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// These end a bare token such as an alias or null inside brackets.
bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// The null spellings a plain scalar may have.
bool nullLiteralAt(const std::string& t, size_t p, size_t& length) {
  // A spelling counts only when the token ends right after it, so "nullable" is not null while
  // "~]" gives length 1. `p` never exceeds the text size here, because add clamps begin to it.
  for (std::string_view s : {"null", "Null", "NULL", "~"}) {
    if (t.compare(p, s.size(), s) != 0) continue;
    const size_t after = p + s.size();
    if (after == t.size() || isSpace(t[after]) || isFlowIndicator(t[after]) || t[after] == '#') {
      length = s.size();
      return true;
    }
  }
  return false;
}

// Spaces, line breaks and comments from `p`.
size_t skipSpaceAndComments(const std::string& t, size_t p) {
  // A '#' comment runs up to its '\n', and the next pass consumes that '\n' as space.
  while (p < t.size()) {
    if (isSpace(t[p])) {
      ++p;
    } else if (t[p] == '#') {
      while (p < t.size() && t[p] != '\n') ++p;
    } else {
      break;
    }
  }
  return p;
}

}  // namespace

// Turns the parser's events into nodes with spans.
class TreeBuilder : public YAML::EventHandler {
 public:
  // text_ refers to tree.text_, which parse fills before building, so offsets index the stored
  // text; shift_ is added to every parser mark.
  TreeBuilder(SourceTree& tree, size_t shift) : t_(tree), text_(tree.text_), shift_(shift) {}

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  // The name waits for the next add, which stores it with the node's anchor id and then clears it.
  void OnAnchor(const YAML::Mark&, const std::string& name) override { pendingAnchor_ = name; }

  void OnNull(const YAML::Mark& m, YAML::anchor_t anchor) override {
    const int i = add(NodeType::Null, m, anchor);
    SourceNode& n = t_.nodes_[i];
    size_t length = 0;
    // An explicit null spans its literal, e.g. "~" gives end = content + 1.
    if (nullLiteralAt(text_, n.content, length)) {
      n.end = n.content + length;
      return;
    }
    // An empty value: the parser's mark is the next token, so place it right after its key's ':'.
    n.end = kUnknownEnd;
    if (n.parent < 0) return;
    const SourceNode& parent = t_.nodes_[n.parent];
    // By now add has appended this node to its parent, so an even child count means it is a map
    // value whose key is two back, e.g. children [a, va, b, null] gives key b; an odd count means
    // the null is itself a key.
    if (parent.type != NodeType::Map || parent.children.size() % 2 != 0) return;
    const SourceNode& key = t_.nodes_[parent.children[parent.children.size() - 2]];
    if (key.end == kUnknownEnd) return;
    size_t p = key.end;
    while (p < text_.size() && isBlank(text_[p])) ++p;
    if (p < text_.size() && text_[p] == ':') ++p;
    // The node collapses to an empty span just past the ':', e.g. "b:\n" with the key ending at 1
    // gives 2, where a value can be inserted.
    n.begin = n.content = n.end = p;
  }

  void OnAlias(const YAML::Mark& m, YAML::anchor_t anchor) override {
    // An alias defines no anchor, so anchorNodes_ never maps to an alias node and deref needs only
    // one step.
    const int i = add(NodeType::Alias, m, 0);
    SourceNode& n = t_.nodes_[i];
    n.alias = static_cast<uint32_t>(anchor);
    // The scan starts past the '*' and stops at a space or flow indicator, e.g. "*x, " ends right
    // after x.
    size_t p = n.content + 1;
    while (p < text_.size() && !isSpace(text_[p]) && !isFlowIndicator(text_[p])) ++p;
    n.end = p;
  }

  void OnScalar(const YAML::Mark& m, const std::string&, YAML::anchor_t anchor,
                const std::string& value) override {
    const int i = add(NodeType::Scalar, m, anchor);
    SourceNode& n = t_.nodes_[i];
    n.value = value;
    // When content is at the end of the text, the lead is '\0' and the node is taken as plain.
    const char lead = n.content < text_.size() ? text_[n.content] : '\0';
    switch (lead) {
      case '\'':
        n.style = ScalarStyle::SingleQuoted;
        n.end = singleQuotedEnd(n.content);
        break;
      case '"':
        n.style = ScalarStyle::DoubleQuoted;
        n.end = doubleQuotedEnd(n.content);
        break;
      case '|':
      case '>':
        n.style = lead == '|' ? ScalarStyle::Literal : ScalarStyle::Folded;
        n.end = blockScalarEnd(n);
        break;
      default:
        n.style = ScalarStyle::Plain;
        // A plain scalar on one line reads exactly as its value; one folded over several lines is
        // left without an end (no edit needs to place text after one).
        n.end = text_.compare(n.content, value.size(), value) == 0 ? n.content + value.size()
                                                                   : kUnknownEnd;
        break;
    }
  }

  void OnSequenceStart(const YAML::Mark& m, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    // open pushes the node onto stack_, so later events become its children until the matching
    // close pops it.
    open(NodeType::Sequence, m, anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& m, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(NodeType::Map, m, anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  int add(NodeType type, const YAML::Mark& m, YAML::anchor_t anchor) {
    SourceNode n;
    n.type = type;
    // The parser's position is floored at 0, moved past any byte order mark and capped at the text
    // size, so every later index into text_ stays in range.
    n.begin = std::min(static_cast<size_t>(std::max(m.pos, 0)) + shift_, text_.size());
    n.content = skipPrefix(n.begin);
    n.anchor = static_cast<uint32_t>(anchor);
    // The parent is the innermost open collection; with no open collection, only the first such
    // node becomes the root.
    n.parent = stack_.empty() ? -1 : stack_.back();
    const int index = static_cast<int>(t_.nodes_.size());
    t_.nodes_.push_back(std::move(n));
    if (t_.nodes_[index].parent >= 0) {
      t_.nodes_[t_.nodes_[index].parent].children.push_back(index);
    } else if (t_.root_ < 0) {
      t_.root_ = index;
    }
    if (anchor != 0) {
      t_.anchorNodes_[static_cast<uint32_t>(anchor)] = index;
      t_.anchorNames_[static_cast<uint32_t>(anchor)] = pendingAnchor_;
    }
    // The anchor name is cleared even when the node has no anchor, so a stray name never attaches
    // to a later node.
    pendingAnchor_.clear();
    return index;
  }

  void open(NodeType type, const YAML::Mark& m, YAML::anchor_t anchor) {
    const int i = add(type, m, anchor);
    SourceNode& n = t_.nodes_[i];
    // A collection is a flow collection only when its content starts with a bracket.
    n.flow = n.content < text_.size() && (text_[n.content] == '[' || text_[n.content] == '{');
    stack_.push_back(i);
  }

  void close() {
    const int i = stack_.back();
    stack_.pop_back();
    SourceNode& n = t_.nodes_[i];
    // A block collection ends where its last child ends; when the collection is empty or that
    // child's end is unknown, its end stays unknown.
    const size_t last = n.children.empty() ? kUnknownEnd : t_.nodes_[n.children.back()].end;
    if (!n.flow) {
      n.end = last;
      return;
    }
    if (!n.children.empty() && last == kUnknownEnd) return;
    // Commas, spaces and comments after the last child are skipped to reach the bracket, e.g. "[1,
    // 2, ]" moves from just after 2 past ", " to ']'; an empty "[]" starts just past '['.
    size_t p = n.children.empty() ? n.content + 1 : last;
    while (true) {
      p = skipSpaceAndComments(text_, p);
      if (p < text_.size() && text_[p] == ',') {
        ++p;
        continue;
      }
      break;
    }
    const char close = n.type == NodeType::Sequence ? ']' : '}';
    // Without the matching bracket, the end stays kUnknownEnd, the SourceNode default.
    if (p < text_.size() && text_[p] == close) n.end = p + 1;
  }

  // Past an anchor (&a) and a tag (!t) and the space after them.
  size_t skipPrefix(size_t p) const {
    // Each &- or !-token is skipped to whitespace, then spaces and comments, repeatedly, e.g. "&a
    // !t [1]" puts content at '['.
    while (p < text_.size() && (text_[p] == '&' || text_[p] == '!')) {
      while (p < text_.size() && !isSpace(text_[p])) ++p;
      p = skipSpaceAndComments(text_, p);
    }
    return p;
  }

  size_t singleQuotedEnd(size_t p) const {
    for (++p; p < text_.size(); ++p) {
      if (text_[p] != '\'') continue;
      // A doubled quote is an escaped quote inside the scalar, so both bytes are skipped, e.g.
      // 'it''s' ends after its last quote.
      if (p + 1 < text_.size() && text_[p + 1] == '\'') {
        ++p;
        continue;
      }
      return p + 1;
    }
    // An unterminated quote leaves the end unknown.
    return kUnknownEnd;
  }

  size_t doubleQuotedEnd(size_t p) const {
    for (++p; p < text_.size(); ++p) {
      if (text_[p] == '\\') {
        // A backslash also skips the byte it escapes, so \" does not end the scalar.
        ++p;
      } else if (text_[p] == '"') {
        return p + 1;
      }
    }
    return kUnknownEnd;
  }

  // The end of the last content line of a block scalar ('|' or '>'): its lines are those indented
  // deeper than the collection around it, the indentation taken from the first non-empty line.
  size_t blockScalarEnd(const SourceNode& n) {
    size_t p = n.content + 1;
    while (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    // An explicit indentation digit is not handled by the scan, so such a scalar gets no end.
    if (p < text_.size() && text_[p] >= '1' && text_[p] <= '9') return kUnknownEnd;
    while (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    while (p < text_.size() && text_[p] != '\n') ++p;
    const size_t headerEnd = p;
    // Content lines must lie deeper than the parent collection's content column; with no parent,
    // any indentation counts.
    const int outer = n.parent >= 0 ? columnAt(t_.nodes_[n.parent].content) : -1;
    int indent = -1;
    size_t end = headerEnd;
    std::string rebuilt;
    std::string pendingBlank;
    // Each pass starts with p on the line break before a line (first the header's own), so start
    // is that line's first byte.
    while (p < text_.size()) {
      const size_t start = p + 1;
      size_t q = start;
      while (q < text_.size() && text_[q] == ' ') ++q;
      size_t lineEnd = q;
      while (lineEnd < text_.size() && text_[lineEnd] != '\n') ++lineEnd;
      size_t contentEnd = lineEnd;
      if (contentEnd > start && text_[contentEnd - 1] == '\r') --contentEnd;
      const int spaces = static_cast<int>(q - start);
      const bool empty = q >= contentEnd;
      if (!empty) {
        if (indent < 0) {
          // If the first content line is not deeper than outer, the scalar has no content lines
          // and its end stays at the header.
          if (spaces <= outer) break;
          indent = spaces;
        }
        if (spaces < indent) break;
        // Blank lines are added only ahead of a later content line, so trailing blank lines are in
        // neither rebuilt nor end.
        rebuilt += pendingBlank;
        pendingBlank.clear();
        rebuilt.append(text_, start + indent, contentEnd - start - indent);
        rebuilt += '\n';
        // The end excludes a trailing '\r', so the span stops before a CRLF break.
        end = contentEnd;
      } else {
        // An empty line keeps whatever spaces pass the indentation.
        if (indent >= 0 && spaces > indent)
          pendingBlank.append(text_, start + indent, contentEnd - start - indent);
        pendingBlank += '\n';
      }
      // The last line of the text has no '\n' to step onto, so the scan stops.
      if (lineEnd >= text_.size()) break;
      p = lineEnd;
    }
    if (n.style == ScalarStyle::Literal) {
      // Check the scan against the parser: clip keeps one final line break, strip none; a layout
      // whose value reads differently (kept trailing blank lines, tabs) is left without an end.
      const std::string header = text_.substr(n.content, headerEnd - n.content);
      const bool strip = header.find('-') != std::string::npos;
      const bool keep = header.find('+') != std::string::npos;
      // With '+', trailing blank lines belong to the value, which this rebuild drops, so the end
      // is left unknown.
      if (keep) return kUnknownEnd;
      if (strip && !rebuilt.empty()) rebuilt.pop_back();
      // Only literal scalars are compared; a folded scalar keeps the scanned end unchecked.
      if (rebuilt != n.value) return kUnknownEnd;
    }
    return end;
  }

  int columnAt(size_t offset) const {
    size_t s = offset;
    while (s > 0 && text_[s - 1] != '\n') --s;
    // The column counts bytes from the line start, a tab counting as one.
    return static_cast<int>(offset - s);
  }

  SourceTree& t_;
  const std::string& text_;
  size_t shift_;
  std::vector<int> stack_;
  std::string pendingAnchor_;
};

Result<SourceTree> SourceTree::parse(const std::string& text) {
  SourceTree tree;
  tree.text_ = text;
  tree.lineStarts_.push_back(0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') tree.lineStarts_.push_back(i + 1);
  }
  // A single CRLF anywhere is enough to make "\r\n" the newline used for inserted text.
  if (text.find("\r\n") != std::string::npos) tree.newline_ = "\r\n";
  // The parser counts positions after a byte order mark.
  const size_t shift = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  try {
    std::istringstream in(text);
    YAML::Parser parser(in);
    TreeBuilder builder(tree, shift);
    // Only the first document is read; later documents in the text are ignored.
    parser.HandleNextDocument(builder);
  } catch (const YAML::Exception& e) {
    // yaml-cpp marks count from 0, and the reported position counts from 1.
    return Status::invalid("YAML syntax error: " + e.msg,
                           Position::inText("", e.mark.line + 1, e.mark.column + 1));
  }
  // Text that is empty or only comments produces no node.
  if (tree.root_ < 0) return Status::invalid("the text holds no YAML document");
  return tree;
}

int SourceTree::deref(int node) const {
  if (node < 0 || nodes_[node].type != NodeType::Alias) return node;
  auto it = anchorNodes_.find(nodes_[node].alias);
  // An alias whose anchor was never recorded yields -1.
  return it == anchorNodes_.end() ? -1 : it->second;
}

int SourceTree::entryIndex(int map, std::string_view key) const {
  map = deref(map);
  if (map < 0 || nodes_[map].type != NodeType::Map) return -1;
  // Only scalar keys (after aliases) are compared, and the first match wins when keys repeat.
  for (int e = 0; e < entryCount(map); ++e) {
    const SourceNode& k = nodes_[deref(keyOf(map, e))];
    if (k.type == NodeType::Scalar && k.value == key) return e;
  }
  return -1;
}

int SourceTree::get(int map, std::string_view key) const {
  map = deref(map);
  const int e = entryIndex(map, key);
  return e < 0 ? -1 : valueOf(map, e);
}

std::string SourceTree::scalar(int node) const {
  node = deref(node);
  // A null, collection or unresolved alias all give "".
  return node >= 0 && nodes_[node].type == NodeType::Scalar ? nodes_[node].value : std::string();
}

std::string SourceTree::anchorName(uint32_t anchor) const {
  auto it = anchorNames_.find(anchor);
  return it == anchorNames_.end() ? std::string() : it->second;
}

std::vector<int> SourceTree::aliasesOf(uint32_t anchor) const {
  std::vector<int> uses;
  // Every node is scanned on each call, so sharedAncestor pays this scan once for each anchored
  // ancestor.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].type == NodeType::Alias && nodes_[i].alias == anchor)
      uses.push_back(static_cast<int>(i));
  }
  return uses;
}

int SourceTree::sharedAncestor(int node) const {
  for (int n = node; n >= 0; n = nodes_[n].parent) {
    // The walk starts at the node itself; an anchored node no alias repeats does not count as
    // shared.
    if (nodes_[n].anchor != 0 && !aliasesOf(nodes_[n].anchor).empty()) return n;
  }
  return -1;
}

int SourceTree::lineOf(size_t offset) const {
  const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return static_cast<int>(it - lineStarts_.begin()) - 1;
}

size_t SourceTree::lineEnd(int line) const {
  size_t end =
      static_cast<size_t>(line + 1) < lineStarts_.size() ? lineStarts_[line + 1] - 1 : text_.size();
  if (end > lineStarts_[line] && end <= text_.size() && end > 0 && text_[end - 1] == '\r' &&
      (end == text_.size() || text_[end] == '\n'))
    --end;
  return end;
}

bool SourceTree::startsLine(size_t offset) const {
  for (size_t p = lineStart(lineOf(offset)); p < offset; ++p) {
    // Only spaces and tabs may precede the offset.
    if (!isBlank(text_[p])) return false;
  }
  return true;
}

}  // namespace corv::songtool::edit

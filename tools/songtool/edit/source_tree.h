// The layout of a song's YAML text as the parser reads it: every node with the bytes it occupies,
// its style (plain, quoted or block scalar; flow or block collection), the anchor it defines or the
// anchor it repeats. Built from yaml-cpp's parse events, the parser the compiler uses, so the tree
// has exactly the structure the compiler sees; a node's start is the parser's mark and its end is
// found by scanning the text in the node's own style. An edit of the song replaces the spans this
// tree gives, so everything else keeps its bytes. Immutable once built; any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/status.h"

namespace corv::songtool::edit {

enum class NodeType : uint8_t { Null, Scalar, Sequence, Map, Alias };
enum class ScalarStyle : uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

constexpr size_t kUnknownEnd = static_cast<size_t>(-1);

struct SourceNode {
  NodeType type = NodeType::Null;
  ScalarStyle style = ScalarStyle::Plain;
  bool flow = false;   // a collection in brackets
  size_t begin = 0;    // first byte, its anchor or tag included
  size_t content = 0;  // first byte after the anchor and tag: the quote, '|', '[' or first entry
  size_t end =
      kUnknownEnd;      // one past the last byte; unknown for a layout the scan does not follow
  std::string value;    // a scalar's value
  uint32_t anchor = 0;  // the anchor defined on this node (0: none)
  uint32_t alias = 0;   // an alias: the anchor it repeats
  int parent = -1;
  std::vector<int> children;  // a sequence's items; a map's key, value, key, value, ...
};

class SourceTree {
 public:
  // Parses `text` (one YAML document). A syntax error is reported with its line and column.
  static Result<SourceTree> parse(const std::string& text);

  const std::string& text() const { return text_; }
  const SourceNode& operator[](int i) const { return nodes_[static_cast<size_t>(i)]; }
  int root() const { return root_; }

  // The node an alias repeats; any other node itself.
  int deref(int node) const;
  // A map's value for `key` (after following aliases to the map), or -1.
  int get(int map, std::string_view key) const;
  // The index of `key` among a map's entries (entry i: children 2i, 2i + 1), or -1.
  int entryIndex(int map, std::string_view key) const;
  int entryCount(int map) const {
    return map < 0 ? 0 : static_cast<int>(nodes_[map].children.size() / 2);
  }
  int keyOf(int map, int entry) const { return nodes_[map].children[2 * entry]; }
  int valueOf(int map, int entry) const { return nodes_[map].children[2 * entry + 1]; }
  int itemCount(int seq) const {
    return seq < 0 ? 0 : static_cast<int>(nodes_[seq].children.size());
  }
  int item(int seq, int i) const { return nodes_[seq].children[static_cast<size_t>(i)]; }
  // A scalar's value after following aliases ("" for anything else).
  std::string scalar(int node) const;

  // The name of an anchor, and the alias nodes that repeat it.
  std::string anchorName(uint32_t anchor) const;
  std::vector<int> aliasesOf(uint32_t anchor) const;
  // The innermost node from `node` up to the root that defines an anchor some alias repeats, or -1:
  // text inside it is shared by every use of the anchor.
  int sharedAncestor(int node) const;

  // Lines and columns from 0; the line's start and the end of its content (before \r\n or \n).
  int lineOf(size_t offset) const;
  size_t lineStart(int line) const { return lineStarts_[static_cast<size_t>(line)]; }
  size_t lineEnd(int line) const;
  int lineCount() const { return static_cast<int>(lineStarts_.size()); }
  int columnOf(size_t offset) const { return static_cast<int>(offset - lineStart(lineOf(offset))); }
  // The offset where the line holding `offset` ends (before its line break).
  size_t endOfLineAt(size_t offset) const { return lineEnd(lineOf(offset)); }
  // Whether only blanks precede `offset` on its line.
  bool startsLine(size_t offset) const;
  // "\r\n" when the text uses it, else "\n".
  const std::string& newline() const { return newline_; }

 private:
  friend class TreeBuilder;
  std::string text_;
  std::vector<SourceNode> nodes_;
  std::vector<size_t> lineStarts_;
  std::map<uint32_t, std::string> anchorNames_;
  std::map<uint32_t, int> anchorNodes_;
  std::string newline_ = "\n";
  int root_ = -1;
};

}  // namespace corv::songtool::edit

// The order list: positions inserted, deleted, moved and cloned in the song's order (combined
// form) or in every track's order at once (per-track form), and one entry set.
#include <algorithm>
#include <set>

#include "tools/songtool/edit/edits.h"
#include "tools/songtool/edit/layout_writer.h"

namespace corv::songtool::edit {
namespace {

// Every order list, each checked to be a list the edit may write.
Result<std::vector<EditContext::OrderList>> writableOrders(const EditContext& cx) {
  // Builds every order list and checks each before anything is planned: a list must exist as a
  // sequence, and no alias may repeat it. The first list that fails ends the edit, so an edit to
  // several orders is planned either for all of them or for none. An empty track name marks the
  // combined form's single list.
  auto lists = cx.orderLists();
  for (const auto& list : lists) {
    const std::string what =
        list.track.empty() ? std::string("the order list") : "the order of track " + q(list.track);
    if (list.node < 0 || cx.tree[list.node].type != NodeType::Sequence)
      return cx.error(cx.song, what + " must be a list");
    if (Status s = checkNotShared(cx.tree, list.node, what, cx.file); !s.ok()) return s;
  }
  return lists;
}

// Accepts 0 <= position < count. The message counts the list's own items, so position 5 in a
// three-item order reads "position 5 is outside the 3 positions of the order".
Status positionIn(const EditContext& cx, int list, int position, int count, const char* what) {
  if (position >= 0 && position < count) return {};
  return cx.error(list, std::string(what) + " " + std::to_string(position) + " is outside the " +
                            std::to_string(cx.tree.itemCount(list)) + " positions of the order");
}

// The text an item is written with (after its anchor).
std::string itemText(const SourceTree& tree, int item) {
  // The edits below copy this text between positions. Because it starts at the content, no anchor
  // is ever copied and no anchor is defined twice.
  const SourceNode& n = tree[item];
  return tree.text().substr(n.content, n.end - n.content);
}

// Strips a trailing "_digits" suffix, then tries base_2, base_3 and so on until a name is free.
// For example, "verse_2" with {verse, verse_2} taken gives base "verse" and returns "verse_3";
// "verse" gives "verse_2". A bare trailing "_" is kept, because at least one digit must follow it.
std::string uniqueName(const std::string& name, const std::set<std::string>& taken) {
  std::string base = name;
  const size_t underscore = base.rfind('_');
  if (underscore != std::string::npos && underscore + 1 < base.size() &&
      base.find_first_not_of("0123456789", underscore + 1) == std::string::npos)
    base.resize(underscore);
  for (int k = 2;; ++k) {
    const std::string candidate = base + "_" + std::to_string(k);
    if (!taken.count(candidate)) return candidate;
  }
}

// The text of `map`'s entry e under a new key, without the anchors it defines (an anchor defined
// twice would take over the aliases after the copy): from its line's start when it starts one.
Result<std::string> entryCopy(const EditContext& cx, int map, int e, const std::string& key) {
  const SourceTree& tree = cx.tree;
  const SourceNode& k = tree[tree.keyOf(map, e)];
  const int value = tree.valueOf(map, e);
  const SourceNode& v = tree[value];
  if (k.end == kUnknownEnd || v.end == kUnknownEnd)
    return cx.error(value, "cannot copy this pattern: its end is not found");
  // In a block map the copy starts at the key's line start, so it carries the original's
  // indentation. The value text runs from the key's end and so keeps the ": " separator.
  const size_t from = tree[map].flow ? k.begin : tree.lineStart(tree.lineOf(k.begin));
  // Starting from the line start would pull in whatever text comes before the key on that line.
  if (!tree[map].flow && !tree.startsLine(k.begin))
    return cx.error(value, "cannot copy this pattern: its key does not start its line");
  return tree.text().substr(from, k.begin - from) + scalarText(key, tree[map].flow) +
         textWithoutAnchors(tree, value, k.end, v.end);
}

// Inserts a copy of entry e of `map` under `key`: after entry `after` (-1: after the last one).
Status insertCopy(EditContext& cx, int map, int e, const std::string& key, int after) {
  const SourceTree& tree = cx.tree;
  auto copy = entryCopy(cx, map, e, key);
  if (!copy) return copy.status();
  if (Status s = checkNotShared(tree, map, "the patterns", cx.file); !s.ok()) return s;
  // A flow map takes the copy after its last entry, after a comma; `after` is not used here.
  if (tree[map].flow) return addEntry(cx.patch, tree, map, *copy, cx.file);
  // In a block map the copy goes on a new line after the line where entry `last`'s value ends, so
  // it stays below that entry's own later lines.
  const int last = after >= 0 ? after : tree.entryCount(map) - 1;
  const size_t end = tree[tree.valueOf(map, last)].end;
  if (end == kUnknownEnd)
    return cx.error(tree.valueOf(map, last), "cannot place the copy after this pattern");
  cx.patch.insert(tree.endOfLineAt(end), tree.newline() + *copy);
  return {};
}

std::set<std::string> keysOf(const SourceTree& tree, int map) {
  std::set<std::string> keys;
  for (int e = 0; e < tree.entryCount(map); ++e) keys.insert(tree.scalar(tree.keyOf(map, e)));
  return keys;
}

}  // namespace

Status planEdit(EditContext& cx, const InsertPosition& e) {
  auto lists = writableOrders(cx);
  if (!lists) return lists.status();
  const SourceTree& tree = cx.tree;
  // Positions are counted and checked in the first list. n itself is allowed and means appending
  // at the end.
  const int n = tree.itemCount(lists->front().node);
  if (e.position < 0 || e.position > n) {
    return cx.error(lists->front().node, "position " + std::to_string(e.position) +
                                             " is outside 0.." + std::to_string(n));
  }
  // The neighbour whose text or style is reused. With n = 4, position 4 reuses item 3 and position
  // 2 reuses item 2, the item it goes before.
  const int source = std::min(e.position, n - 1);
  if (!e.pattern.empty()) {
    // In the per-track form each track's order names entries of its own patterns map, so a single
    // pattern name cannot fill every list.
    if (cx.perTrack()) {
      return cx.error(cx.sequences,
                      "in the per-track form a new position repeats the patterns of "
                      "its neighbour; set one track's entry afterwards");
    }
    if (tree.get(cx.patterns, e.pattern) < 0) {
      const std::set<std::string> keys = keysOf(tree, cx.patterns);
      return cx.error(cx.patterns, "unknown pattern " + q(e.pattern) +
                                       knownNames(e.pattern, {keys.begin(), keys.end()}));
    }
    const int list = lists->front().node;
    // Written in the style of the neighbouring item, so quoted items stay quoted.
    return insertItems(cx.patch, tree, list, e.position,
                       {scalarTextLike(tree, tree.item(list, source), e.pattern)}, cx.file);
  }
  // Without a pattern, every list repeats its own neighbour's text at the same position.
  for (const auto& list : *lists) {
    if (Status s = insertItems(cx.patch, tree, list.node, e.position,
                               {itemText(tree, tree.item(list.node, source))}, cx.file);
        !s.ok())
      return s;
  }
  return {};
}

Status planEdit(EditContext& cx, const DeletePosition& e) {
  auto lists = writableOrders(cx);
  if (!lists) return lists.status();
  const int list0 = lists->front().node;
  const int n = cx.tree.itemCount(list0);
  if (Status s = positionIn(cx, list0, e.position, n, "position"); !s.ok()) return s;
  // Refused here before any list is touched; removeItems would otherwise keep one item in a block
  // sequence.
  if (n == 1) return cx.error(list0, "the order needs at least one position");
  for (const auto& list : *lists) {
    if (Status s = removeItems(cx.patch, cx.tree, list.node, e.position, e.position + 1, cx.file);
        !s.ok())
      return s;
  }
  return {};
}

Status planEdit(EditContext& cx, const MovePosition& e) {
  auto lists = writableOrders(cx);
  if (!lists) return lists.status();
  const SourceTree& tree = cx.tree;
  const int list0 = lists->front().node;
  const int n = tree.itemCount(list0);
  if (Status s = positionIn(cx, list0, e.from, n, "position"); !s.ok()) return s;
  if (Status s = positionIn(cx, list0, e.to, n, "position"); !s.ok()) return s;
  // With [a, b, c], moving 0 to 2 gives [b, c, a], and every item is rewritten. Items whose text
  // is unchanged get no patch.
  for (const auto& list : *lists) {
    // The entries change places; the separators and line breaks stay where they are.
    std::vector<std::string> texts;
    // replaceNode writes after each item's anchor and tag, so the anchors stay at their positions
    // and only the content moves.
    for (int i = 0; i < n; ++i) texts.push_back(itemText(tree, tree.item(list.node, i)));
    std::vector<std::string> moved = texts;
    const std::string entry = moved[e.from];
    moved.erase(moved.begin() + e.from);
    moved.insert(moved.begin() + e.to, entry);
    for (int i = 0; i < n; ++i) {
      if (moved[i] == texts[i]) continue;
      if (Status s = replaceNode(cx.patch, tree, tree.item(list.node, i), moved[i], cx.file);
          !s.ok())
        return s;
    }
  }
  return {};
}

Status planEdit(EditContext& cx, const ClonePosition& e) {
  auto lists = writableOrders(cx);
  if (!lists) return lists.status();
  const SourceTree& tree = cx.tree;
  const int list0 = lists->front().node;
  if (Status s = positionIn(cx, list0, e.position, tree.itemCount(list0), "position"); !s.ok())
    return s;
  for (const auto& list : *lists) {
    const int item = tree.item(list.node, e.position);
    const std::string name = tree.scalar(item);
    std::string copyName = name;
    // In the per-track form, "-" is not looked up as a pattern. No copy is made, and the clone
    // simply repeats "-".
    if (name != "-" || !cx.perTrack()) {
      int map = cx.patterns;
      if (cx.perTrack()) {
        auto seq = cx.sequenceOf(list.track);
        if (!seq) return seq.status();
        // Per-track: the pattern map is the one under this track's sequence, not the song-wide
        // one.
        map = tree.deref(tree.get(*seq, "patterns"));
      }
      const int entry = tree.entryIndex(map, name);
      if (entry < 0) return cx.error(item, "unknown pattern " + q(name));
      // The copy's name must be unique among that map's keys.
      copyName = uniqueName(name, keysOf(tree, map));
      // Combined form: at the end, so that no pattern's index moves.
      if (Status s = insertCopy(cx, map, entry, copyName, cx.perTrack() ? entry : -1); !s.ok())
        return s;
    }
    // The clone goes right after the original position and is written in the original item's
    // style.
    if (Status s = insertItems(cx.patch, tree, list.node, e.position + 1,
                               {scalarTextLike(tree, item, copyName)}, cx.file);
        !s.ok())
      return s;
  }
  return {};
}

Status planEdit(EditContext& cx, const SetOrderEntry& e) {
  const SourceTree& tree = cx.tree;
  int list = -1;
  std::set<std::string> names;
  if (cx.perTrack()) {
    if (e.track.empty())
      return cx.error(cx.sequences, "in the per-track form an order entry belongs to a track");
    auto seq = cx.sequenceOf(e.track);
    if (!seq) return seq.status();
    // Per-track: the track's own order, checked against its own patterns, with "-" always allowed.
    list = tree.deref(tree.get(*seq, "order"));
    const int pats = tree.deref(tree.get(*seq, "patterns"));
    if (pats >= 0) names = keysOf(tree, pats);
    names.insert("-");
  } else {
    if (!e.track.empty())
      return cx.error(cx.song, "the combined form has one order list; leave the track empty");
    list = tree.deref(tree.get(cx.song, "order"));
    // Combined: the song's single order, checked against the song's pattern map.
    names = keysOf(tree, cx.patterns);
  }
  if (list < 0 || tree[list].type != NodeType::Sequence)
    return cx.error(cx.song, "the order must be a list");
  if (Status s = positionIn(cx, list, e.position, tree.itemCount(list), "position"); !s.ok())
    return s;
  if (!names.count(e.pattern)) {
    return cx.error(list, "unknown pattern " + q(e.pattern) +
                              knownNames(e.pattern, {names.begin(), names.end()}));
  }
  const int item = tree.item(list, e.position);
  // An entry that already names the pattern is left unchanged, so no patch is made.
  if (tree.scalar(item) == e.pattern) return {};
  // The check and the replacement both go to the dereferenced item, so an aliased entry is refused
  // rather than rewritten at its anchor.
  if (Status s = checkNotShared(tree, tree.deref(item), "the order entry", cx.file); !s.ok())
    return s;
  return replaceScalar(cx.patch, tree, tree.deref(item), e.pattern, cx.file);
}

}  // namespace corv::songtool::edit

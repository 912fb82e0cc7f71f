// Track settings: the volume, a control column's automation key, the track's name with every
// reference to it.
#include "tools/songtool/cells.h"
#include "tools/songtool/edit/edits.h"
#include "tools/songtool/edit/grid_lines.h"
#include "tools/songtool/edit/grid_text.h"
#include "tools/songtool/edit/layout_writer.h"
#include "tools/songtool/edit/value_text.h"

namespace corv::songtool::edit {

Status planEdit(EditContext& cx, const SetTrackVolume& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  const SourceTree& tree = cx.tree;
  const int track = cx.trackNode(*t);
  // The described volume is compared, not the text, so a value written differently but equal in
  // value is left alone.
  if (cx.trackDesc(*t).volume == e.volume) return {};
  const std::string what = "the volume of track " + q(e.track);
  // Following the alias means the anchored node is what gets checked and rewritten; volumeText
  // reuses a percent form of the old text when it can.
  const int node = tree.deref(tree.get(track, "volume"));
  if (node >= 0) {
    if (Status s = checkNotShared(tree, node, what, cx.file); !s.ok()) return s;
    return replaceScalar(cx.patch, tree, node, volumeText(e.volume, tree.scalar(node)), cx.file);
  }
  // A new key goes before the instrument, with the track's other short keys.
  if (Status s = checkNotShared(tree, track, what, cx.file); !s.ok()) return s;
  // The new entry goes at the instrument key's entry index, which is -1 when the track has none.
  return addEntry(cx.patch, tree, track, "volume: " + std::to_string(e.volume), cx.file,
                  tree.entryIndex(track, "instrument"));
}

Status planEdit(EditContext& cx, const SetControlKey& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  const SourceTree& tree = cx.tree;
  const int controls = tree.deref(tree.get(cx.trackNode(*t), "controls"));
  const int columns =
      controls >= 0 && tree[controls].type == NodeType::Sequence ? tree.itemCount(controls) : 0;
  // E.g. controls [1, 2] gives 2 columns, so column 2 is refused.
  if (e.column < 0 || e.column >= columns) {
    return cx.error(cx.trackNode(*t), "track " + q(e.track) + " has " + std::to_string(columns) +
                                          " control columns; column " + std::to_string(e.column) +
                                          " is not one of them");
  }
  if (cx.trackDesc(*t).controlKeys[static_cast<size_t>(e.column)] == e.key) return {};
  const int item = tree.deref(tree.item(controls, e.column));
  if (Status s = checkNotShared(tree, item, "the controls of track " + q(e.track), cx.file);
      !s.ok())
    return s;
  // NO_AUTOMATION_KEY is written as "none" and any other key in decimal, as keyText does.
  return replaceScalar(cx.patch, tree, item,
                       e.key == NO_AUTOMATION_KEY ? "none" : std::to_string(e.key), cx.file);
}

namespace {

std::string keyText(uint8_t key) { return key == NO_AUTOMATION_KEY ? "none" : std::to_string(key); }

// Where a new short key of a track goes: before the first of `after` the track has.
int beforeFirst(const SourceTree& tree, int track, std::initializer_list<const char*> keys) {
  // The keys are tried in order, and the first the track has gives the entry index; with none, -1.
  for (const char* k : keys) {
    if (const int e = tree.entryIndex(track, k); e >= 0) return e;
  }
  return -1;
}

// The `controls` list of a track written as `keys`: items replaced, added or removed at its end.
Status writeControls(EditContext& cx, int track, const std::vector<uint8_t>& keys,
                     const std::string& what) {
  const SourceTree& tree = cx.tree;
  const int node = tree.deref(tree.get(track, "controls"));
  std::string flow = "[";
  // E.g. keys {3, NO_AUTOMATION_KEY} give "[3, none]".
  for (size_t i = 0; i < keys.size(); ++i) flow += (i ? ", " : "") + keyText(keys[i]);
  flow += "]";
  // Without a controls key, an empty list needs no text, and any other list becomes a new flow
  // entry before volume or instrument.
  if (node < 0) {
    if (keys.empty()) return {};
    return addEntry(cx.patch, tree, track, "controls: " + flow, cx.file,
                    beforeFirst(tree, track, {"volume", "instrument"}));
  }
  if (Status s = checkNotShared(tree, node, what, cx.file); !s.ok()) return s;
  // A controls value that is not a sequence is replaced whole by the flow list.
  if (tree[node].type != NodeType::Sequence)
    return replaceNode(cx.patch, tree, node, flow, cx.file);
  const int old = tree.itemCount(node);
  const int n = static_cast<int>(keys.size());
  // An empty block list is written as "[]", because a block list cannot hold zero items; an empty
  // flow list goes through removeItems below.
  if (n == 0 && !tree[node].flow) return replaceNode(cx.patch, tree, node, "[]", cx.file);
  for (int i = 0; i < std::min(old, n); ++i) {
    const int item = tree.item(node, i);
    // Items are compared as text through any alias, and only items that differ are rewritten, at
    // the aliased node.
    if (tree.scalar(item) == keyText(keys[i])) continue;
    if (Status s = replaceScalar(cx.patch, tree, tree.deref(item), keyText(keys[i]), cx.file);
        !s.ok())
      return s;
  }
  // E.g. 2 old items and 4 keys insert items 2 and 3 at index 2; 4 old items and 1 key remove
  // items 1 up to 4.
  if (n > old) {
    std::vector<std::string> items;
    for (int i = old; i < n; ++i) items.push_back(keyText(keys[i]));
    return insertItems(cx.patch, tree, node, old, items, cx.file);
  }
  if (n < old) return removeItems(cx.patch, tree, node, n, old, cx.file);
  return {};
}

}  // namespace

Status planEdit(EditContext& cx, const SetTrackColumns& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  const SourceTree& tree = cx.tree;
  const int track = cx.trackNode(*t);
  const TrackDesc& tr = cx.trackDesc(*t);
  if (e.noteColumns < 0 || e.noteColumns > MAX_NOTE_COLUMNS ||
      e.controlKeys.size() > static_cast<size_t>(MAX_CONTROL_COLUMNS)) {
    return cx.error(track, "a track has 0.." + std::to_string(MAX_NOTE_COLUMNS) +
                               " note columns and 0.." + std::to_string(MAX_CONTROL_COLUMNS) +
                               " control columns");
  }
  const std::string what = "the columns of track " + q(e.track);
  // The whole track is checked first, because this edit may touch several of its keys.
  if (Status s = checkNotShared(tree, track, what, cx.file); !s.ok()) return s;
  const int oldNotes = tr.noteColumns;
  const int oldControls = static_cast<int>(tr.controlKeys.size());
  const int newControls = static_cast<int>(e.controlKeys.size());
  if (e.noteColumns != oldNotes) {
    const std::string count = std::to_string(e.noteColumns);
    // A missing note_columns key is added before the first of controls, volume or instrument the
    // track has.
    if (const int node = tree.deref(tree.get(track, "note_columns")); node >= 0) {
      if (Status s = replaceScalar(cx.patch, tree, node, count, cx.file); !s.ok()) return s;
    } else if (Status s = addEntry(cx.patch, tree, track, "note_columns: " + count, cx.file,
                                   beforeFirst(tree, track, {"controls", "volume", "instrument"}));
               !s.ok()) {
      return s;
    }
  }
  if (e.controlKeys != tr.controlKeys) {
    if (Status s = writeControls(cx, track, e.controlKeys, what); !s.ok()) return s;
  }
  // Grid rows depend only on the column counts, so a change of control keys alone leaves every
  // grid as it is.
  if (e.noteColumns == oldNotes && newControls == oldControls) return {};
  // Every grid of the track: each row of cells gets or loses the cells at its groups' ends.
  for (const auto& grid : cx.trackGrids(e.track)) {
    // Every line is reshaped by withColumns from the old counts to the new ones.
    const int node = tree.deref(grid.use);
    auto text = readGrid(tree, node, cx.file);
    if (!text) return text.status();
    std::vector<std::string> lines;
    for (const std::string& line : text->lines)
      lines.push_back(withColumns(line, oldNotes, oldControls, e.noteColumns, newControls));
    // An unchanged grid is skipped before the shared check, so a shared grid the edit leaves alone
    // does not block it.
    if (lines == text->lines) continue;
    if (Status s = checkNotShared(tree, node, grid.where, cx.file, grid.use); !s.ok()) return s;
    if (Status s = writeGrid(cx.patch, tree, *text, lines, 0, cx.file); !s.ok()) return s;
  }
  return {};
}

Status planEdit(EditContext& cx, const RenameTrack& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  const SourceTree& tree = cx.tree;
  if (e.name == e.track) return {};
  // An empty name and the name of another track are both refused before anything is planned.
  if (e.name.empty()) return cx.error(cx.trackNode(*t), "a track needs a name");
  if (cx.track(e.name))
    return cx.error(cx.trackNode(*t), "a track " + q(e.name) + " exists already");
  // Every scalar that names the track: its name, the master, and the keys of patterns' tracks
  // (combined form) or of the sequences (per-track form).
  std::vector<std::pair<int, std::string>> names = {
      {tree.deref(tree.get(cx.trackNode(*t), "name")), "the name of track " + q(e.track)}};
  // The master is renamed only when its scalar equals the old track name.
  if (const int master = tree.deref(tree.get(cx.song, "master")); tree.scalar(master) == e.track)
    names.push_back({master, "the master"});
  // The track's name appears as a key either of the sequences map or of each pattern's tracks map,
  // depending on the song's form.
  if (cx.perTrack()) {
    const int entry = tree.entryIndex(cx.sequences, e.track);
    if (entry >= 0) names.push_back({tree.keyOf(cx.sequences, entry), "the sequence key"});
  } else {
    // cx.patterns below 0 means there is no patterns map, so no pattern keys are looked at.
    for (int p = 0; cx.patterns >= 0 && p < tree.entryCount(cx.patterns); ++p) {
      const int holder = tree.deref(tree.get(tree.valueOf(cx.patterns, p), "tracks"));
      const int entry = holder >= 0 ? tree.entryIndex(holder, e.track) : -1;
      if (entry >= 0) {
        names.push_back({tree.keyOf(holder, entry),
                         "track key of pattern " + q(tree.scalar(tree.keyOf(cx.patterns, p)))});
      }
    }
  }
  for (const auto& [node, what] : names) {
    // Each name is checked and then replaced in turn, and the first failing status is returned.
    if (Status s = checkNotShared(tree, node, what, cx.file); !s.ok()) return s;
    if (Status s = replaceScalar(cx.patch, tree, node, e.name, cx.file); !s.ok()) return s;
  }
  return {};
}

}  // namespace corv::songtool::edit

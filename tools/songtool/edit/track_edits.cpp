// Track settings: the volume, a control column's automation key, the track's name with every
// reference to it.
#include "tools/songtool/cells.h"
#include "tools/songtool/edit/edits.h"
#include "tools/songtool/edit/layout_writer.h"
#include "tools/songtool/edit/value_text.h"

namespace corv::songtool::edit {

Status planEdit(EditContext& cx, const SetTrackVolume& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  const SourceTree& tree = cx.tree;
  const int track = cx.trackNode(*t);
  if (cx.trackDesc(*t).volume == e.volume) return {};
  const std::string what = "the volume of track " + q(e.track);
  const int node = tree.deref(tree.get(track, "volume"));
  if (node >= 0) {
    if (Status s = checkNotShared(tree, node, what, cx.file); !s.ok()) return s;
    return replaceScalar(cx.patch, tree, node, volumeText(e.volume, tree.scalar(node)), cx.file);
  }
  // A new key goes before the instrument, with the track's other short keys.
  if (Status s = checkNotShared(tree, track, what, cx.file); !s.ok()) return s;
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
  return replaceScalar(cx.patch, tree, item,
                       e.key == NO_AUTOMATION_KEY ? "none" : std::to_string(e.key), cx.file);
}

Status planEdit(EditContext& cx, const RenameTrack& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  const SourceTree& tree = cx.tree;
  if (e.name == e.track) return {};
  if (e.name.empty()) return cx.error(cx.trackNode(*t), "a track needs a name");
  if (cx.track(e.name))
    return cx.error(cx.trackNode(*t), "a track " + q(e.name) + " exists already");
  // Every scalar that names the track: its name, the master, and the keys of patterns' tracks
  // (combined form) or of the sequences (per-track form).
  std::vector<std::pair<int, std::string>> names = {
      {tree.deref(tree.get(cx.trackNode(*t), "name")), "the name of track " + q(e.track)}};
  if (const int master = tree.deref(tree.get(cx.song, "master")); tree.scalar(master) == e.track)
    names.push_back({master, "the master"});
  if (cx.perTrack()) {
    const int entry = tree.entryIndex(cx.sequences, e.track);
    if (entry >= 0) names.push_back({tree.keyOf(cx.sequences, entry), "the sequence key"});
  } else {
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
    if (Status s = checkNotShared(tree, node, what, cx.file); !s.ok()) return s;
    if (Status s = replaceScalar(cx.patch, tree, node, e.name, cx.file); !s.ok()) return s;
  }
  return {};
}

}  // namespace corv::songtool::edit

// What every edit reads while it plans its patch: the text's layout, the song it compiles to, and
// the song's parts found by name (tracks, modules, patterns, order lists) with messages that say
// what is missing and where. One context per edit, on one thread.
#pragma once

#include <string>
#include <vector>

#include "engine/base/status.h"
#include "engine/modules/kinds.h"
#include "tools/songtool/edit/source_tree.h"
#include "tools/songtool/edit/text_patch.h"
#include "tools/songtool/song_compiler.h"

namespace corv::songtool::edit {

// One track's grid of one pattern: where its lines are (or would go) and how long it is.
struct PatternSite {
  std::string where;  // "pattern 'p', track 't'" for messages
  int node = -1;      // the pattern's node: combined, its map; per-track, its value
  int rowsNode = -1;  // its `rows` value, when it has one
  int rows = 0;
  bool rowsFromLines = false;  // per-track lines alone: the pattern is as long as its lines
  int grid = -1;               // the track's lines (an alias followed), -1 when absent
  int gridUse = -1;            // the node in the pattern that names the lines (maybe an alias)
  int holder = -1;             // the map that holds (or would hold) the lines
  std::string key;             // their key there: the track's name, or "lines"
};

struct EditContext {
  EditContext(const SourceTree& t, const CompiledSong& c, const std::string& f);

  Status error(int node, const std::string& message) const;

  bool perTrack() const { return sequences >= 0; }
  Result<int> track(const std::string& name) const;
  int trackNode(int t) const { return tree.deref(tree.item(tracks, t)); }
  const TrackDesc& trackDesc(int t) const { return compiled.song.tracks[static_cast<size_t>(t)]; }

  // The track's module list (-1: none yet) and the module of that name: its index and its node
  // (an alias followed) with the item that lists it.
  int modules(int t) const;
  struct ModuleRef {
    int index = -1;
    int item = -1;  // the list item (maybe an alias)
    int node = -1;  // the module's map
    const KindInfo* kind = nullptr;
    std::string where;
  };
  Result<ModuleRef> module(int t, const std::string& name) const;
  std::vector<std::string> moduleNames(int t) const;
  // The kind's parameter or input index by name (an input also by its index 0..15).
  Result<int> param(const ModuleRef& m, const std::string& name) const;
  Result<int> input(const ModuleRef& m, const std::string& name) const;

  // The grid of `trackName` in `pattern`.
  Result<PatternSite> patternSite(const std::string& trackName, const std::string& pattern) const;
  // Every grid of a track, as the node that names it (maybe an alias) and a description.
  struct GridUse {
    int use;
    std::string where;
  };
  std::vector<GridUse> trackGrids(const std::string& trackName) const;
  // Per-track form: the track's sequence map, its patterns map and its order list.
  Result<int> sequenceOf(const std::string& trackName) const;
  // Every order list: the song's (combined form) or each track's (per-track form), with the
  // track it belongs to ("" for the song's).
  struct OrderList {
    std::string track;
    int node;
  };
  std::vector<OrderList> orderLists() const;

  const SourceTree& tree;
  const CompiledSong& compiled;
  const std::string& file;
  TextPatch patch;
  int root = -1;
  int tracks = -1;
  int patterns = -1;
  int sequences = -1;
  int song = -1;
};

// "'name'" for messages.
std::string q(const std::string& name);
// ", did you mean ...? / known: a, b, c" for an unknown name.
std::string knownNames(const std::string& name, const std::vector<std::string>& names);

}  // namespace corv::songtool::edit

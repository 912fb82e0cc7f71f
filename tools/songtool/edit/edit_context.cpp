/*
 * Turns the names an edit is given into node indices of the source tree, using the compiled song
 * for track names, module kinds and column counts. The constructor finds the top-level sections
 * once; a node index of -1 means absent, and deref follows aliases. Whether a `sequences` section
 * exists selects the per-track form, which changes where patterns, grids and order lists are
 * looked up. Each failed lookup returns a Status positioned at the nearest node that exists, with
 * suggestions from knownNames.
 */
#include "tools/songtool/edit/edit_context.h"

#include "tools/songtool/cells.h"
#include "tools/songtool/compiler/suggestions.h"
#include "tools/songtool/edit/grid_lines.h"
#include "tools/songtool/edit/grid_text.h"
#include "tools/songtool/edit/layout_writer.h"

namespace corv::songtool::edit {

std::string q(const std::string& name) { return quoted(name); }

std::string knownNames(const std::string& name, const std::vector<std::string>& names) {
  return suggest(name, names);
}

EditContext::EditContext(const SourceTree& t, const CompiledSong& c, const std::string& f)
    : tree(t), compiled(c), file(f) {
  // Missing sections stay -1, and perTrack() is decided by sequences alone.
  root = tree.deref(tree.root());
  tracks = tree.deref(tree.get(root, "tracks"));
  patterns = tree.deref(tree.get(root, "patterns"));
  sequences = tree.deref(tree.get(root, "sequences"));
  song = tree.deref(tree.get(root, "song"));
}

Status EditContext::error(int node, const std::string& message) const {
  return Status::invalid(message, positionOf(tree, node, file));
}

Result<int> EditContext::track(const std::string& name) const {
  const auto& names = compiled.trackNames;
  // The index is the track's position in the compiled names, which trackNode also uses as the item
  // index in the written tracks list.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return error(tracks, "unknown track " + q(name) + knownNames(name, names));
}

int EditContext::modules(int t) const {
  const int instrument = tree.deref(tree.get(trackNode(t), "instrument"));
  if (instrument < 0) return -1;
  const int mods = tree.deref(tree.get(instrument, "modules"));
  // A modules value that is not a sequence counts as no list at all.
  return mods >= 0 && tree[mods].type == NodeType::Sequence ? mods : -1;
}

std::vector<std::string> EditContext::moduleNames(int t) const {
  std::vector<std::string> names;
  const int mods = modules(t);
  if (mods < 0) return names;
  // One name per list item, so a name's position is also its module index.
  for (int i = 0; i < tree.itemCount(mods); ++i)
    names.push_back(tree.scalar(tree.get(tree.item(mods, i), "name")));
  return names;
}

Result<EditContext::ModuleRef> EditContext::module(int t, const std::string& name) const {
  const std::vector<std::string> names = moduleNames(t);
  const std::string trackName = compiled.trackNames[static_cast<size_t>(t)];
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != name) continue;
    ModuleRef m;
    m.index = static_cast<int>(i);
    m.item = tree.item(modules(t), m.index);
    m.node = tree.deref(m.item);
    // The kind comes from the compiled module at the same index, so a written module and its
    // compiled one are matched by position.
    m.kind = kindInfo(trackDesc(t).instrument.modules[i].kind);
    m.where = "module " + q(name) + " of track " + q(trackName);
    return m;
  }
  // The error is positioned at the module list, or at the track when it has no list.
  return error(modules(t) >= 0 ? modules(t) : trackNode(t),
               "track " + q(trackName) + " has no module " + q(name) + knownNames(name, names));
}

Result<int> EditContext::param(const ModuleRef& m, const std::string& name) const {
  std::vector<std::string> names;
  if (m.kind != nullptr) {
    for (size_t k = 0; k < m.kind->params.size(); ++k) {
      if (m.kind->params[k].name == name) return static_cast<int>(k);
      names.push_back(m.kind->params[k].name);
    }
  }
  const std::string kind = m.kind != nullptr ? m.kind->name : "its kind";
  return error(m.node,
               m.where + ": " + kind + " has no parameter " + q(name) + knownNames(name, names));
}

Result<int> EditContext::input(const ModuleRef& m, const std::string& name) const {
  std::vector<std::string> names;
  if (m.kind != nullptr) {
    for (size_t x = 0; x < m.kind->inputs.size(); ++x) {
      if (m.kind->inputs[x].name == name) return static_cast<int>(x);
      names.push_back(m.kind->inputs[x].name);
    }
  }
  // When no name matches, a number in 0..MAX_INPUTS-1 is taken as the input index, so "3" selects
  // input 3 even if the kind names no inputs.
  if (auto index = parseInteger(name, 0, MAX_INPUTS - 1)) return static_cast<int>(*index);
  const std::string kind = m.kind != nullptr ? m.kind->name : "its kind";
  return error(m.node,
               m.where + ": " + kind + " has no input " + q(name) + knownNames(name, names));
}

Result<int> EditContext::sequenceOf(const std::string& trackName) const {
  const int seq = tree.deref(tree.get(sequences, trackName));
  if (seq < 0) {
    return error(sequences, "track " + q(trackName) +
                                " has no sequence under 'sequences' (it is silent throughout)");
  }
  return seq;
}

std::vector<EditContext::OrderList> EditContext::orderLists() const {
  std::vector<OrderList> lists;
  // The combined form has one list, the song's `order`, tagged ""; the per-track form has each
  // sequence's `order`, in written order.
  if (!perTrack()) {
    lists.push_back({"", tree.deref(tree.get(song, "order"))});
    return lists;
  }
  for (int e = 0; e < tree.entryCount(sequences); ++e) {
    const std::string name = tree.scalar(tree.keyOf(sequences, e));
    lists.push_back({name, tree.deref(tree.get(tree.valueOf(sequences, e), "order"))});
  }
  return lists;
}

std::vector<EditContext::GridUse> EditContext::trackGrids(const std::string& trackName) const {
  std::vector<GridUse> grids;
  if (!perTrack()) {
    for (int e = 0; patterns >= 0 && e < tree.entryCount(patterns); ++e) {
      const int holder = tree.deref(tree.get(tree.valueOf(patterns, e), "tracks"));
      // In the combined form, each pattern's `tracks` map, keyed by track name, names the grid;
      // patterns that leave the track out are skipped.
      const int use =
          holder >= 0 && tree[holder].type == NodeType::Map ? tree.get(holder, trackName) : -1;
      if (use >= 0) {
        grids.push_back({use, "pattern " + q(tree.scalar(tree.keyOf(patterns, e))) + " of track " +
                                  q(trackName)});
      }
    }
    return grids;
  }
  const int pats = tree.deref(tree.get(tree.get(sequences, trackName), "patterns"));
  for (int e = 0; pats >= 0 && e < tree.entryCount(pats); ++e) {
    const int value = tree.deref(tree.valueOf(pats, e));
    // In the per-track form, a map value keeps its grid under `lines`, and any other value is the
    // grid itself.
    const int use =
        tree[value].type == NodeType::Map ? tree.get(value, "lines") : tree.valueOf(pats, e);
    if (use >= 0) {
      grids.push_back(
          {use, "pattern " + q(tree.scalar(tree.keyOf(pats, e))) + " of track " + q(trackName)});
    }
  }
  return grids;
}

Result<PatternSite> EditContext::patternSite(const std::string& trackName,
                                             const std::string& pattern) const {
  // The track must exist before either form's lookup runs.
  auto t = track(trackName);
  if (!t) return t.status();
  PatternSite site;
  site.where = "pattern " + q(pattern) + " of track " + q(trackName);
  if (!perTrack()) {
    std::vector<std::string> names;
    for (int e = 0; e < tree.entryCount(patterns); ++e)
      names.push_back(tree.scalar(tree.keyOf(patterns, e)));
    site.node = tree.deref(tree.get(patterns, pattern));
    if (site.node < 0)
      return error(patterns, "unknown pattern " + q(pattern) + knownNames(pattern, names));
    site.rowsNode = tree.deref(tree.get(site.node, "rows"));
    // A missing or unparsable `rows`, or one outside 0..MAX_ROWS, gives 0 rows.
    site.rows = static_cast<int>(parseInteger(tree.scalar(site.rowsNode), 0, MAX_ROWS).value_or(0));
    site.holder = tree.deref(tree.get(site.node, "tracks"));
    if (site.holder >= 0 && tree[site.holder].type != NodeType::Map) site.holder = -1;
    site.key = trackName;
    // gridUse and grid stay -1 when the pattern has no lines for the track, while holder and key
    // still say where those lines would go.
    site.gridUse = site.holder >= 0 ? tree.get(site.holder, trackName) : -1;
    site.grid = tree.deref(site.gridUse);
    return site;
  }
  auto seq = sequenceOf(trackName);
  if (!seq) return seq.status();
  const int pats = tree.deref(tree.get(*seq, "patterns"));
  std::vector<std::string> names;
  for (int e = 0; pats >= 0 && e < tree.entryCount(pats); ++e)
    names.push_back(tree.scalar(tree.keyOf(pats, e)));
  const int use = pats >= 0 ? tree.get(pats, pattern) : -1;
  site.node = tree.deref(use);
  if (site.node < 0) {
    return error(pats >= 0 ? pats : *seq, "track " + q(trackName) + " has no pattern " +
                                              q(pattern) + knownNames(pattern, names));
  }
  if (tree[site.node].type == NodeType::Map) {
    site.rowsNode = tree.deref(tree.get(site.node, "rows"));
    site.rows = static_cast<int>(parseInteger(tree.scalar(site.rowsNode), 0, MAX_ROWS).value_or(0));
    site.holder = site.node;
    site.key = "lines";
    site.gridUse = tree.get(site.node, "lines");
    site.grid = tree.deref(site.gridUse);
    return site;
  }
  // A value that is not a map is the lines themselves. They sit in the patterns map under the
  // pattern's name, and there is no `rows` key.
  site.rowsFromLines = true;
  site.gridUse = use;
  site.grid = site.node;
  site.holder = pats;
  site.key = pattern;
  auto grid = readGrid(tree, site.grid, file);
  if (!grid) return grid.status();
  const TrackDesc& tr = trackDesc(*t);
  // The length is counted from the lines, where a count line stands for that many rows: lines "C-4
  // .", "3" and a blank line give 1 + 3 + 1 = 5 rows.
  site.rows = GridLines(grid->lines, tr.noteColumns, static_cast<int>(tr.controlKeys.size()), true)
                  .rowCount();
  return site;
}

}  // namespace corv::songtool::edit

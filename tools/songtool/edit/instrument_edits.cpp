// The modules of an instrument: adding one in the style of those before it, deleting one with the
// links that name it, renaming one with every link that names it.
#include "tools/songtool/cells.h"
#include "tools/songtool/edit/edits.h"
#include "tools/songtool/edit/layout_writer.h"
#include "tools/songtool/edit/value_text.h"
#include "tools/songtool/units.h"

namespace corv::songtool::edit {
namespace {

// Negative widths give an empty string instead of a huge length from the size_t conversion.
std::string spaces(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }

// The inputs map of module i of a track (-1: none) and its entries that name `target`.
std::vector<int> linksTo(const EditContext& cx, int inputs, const std::string& target) {
  // Each value is followed through aliases before the comparison; indices come back in ascending
  // order, and an absent map (inputs < 0) yields none.
  std::vector<int> entries;
  for (int e = 0; inputs >= 0 && e < cx.tree.entryCount(inputs); ++e) {
    const int v = cx.tree.deref(cx.tree.valueOf(inputs, e));
    if (cx.tree[v].type == NodeType::Scalar && cx.tree[v].value == target) entries.push_back(e);
  }
  return entries;
}

int inputsOf(const EditContext& cx, int moduleNode) {
  // A missing inputs key and one that is not a mapping both give -1, which linksTo treats as no
  // links.
  const int inputs = cx.tree.deref(cx.tree.get(moduleNode, "inputs"));
  return inputs >= 0 && cx.tree[inputs].type == NodeType::Map ? inputs : -1;
}

// A new module's keys as YAML, each "key: value".
Result<std::vector<std::string>> moduleKeys(const EditContext& cx, int t, const AddModule& e,
                                            int at) {
  // The name must be non-empty and unused among the track's modules; the kind may be given by name
  // or as a numeric code in FIRST_KIND_CODE..LAST_KIND_CODE, and is written back in the form it
  // was given.
  const std::string trackName = cx.compiled.trackNames[static_cast<size_t>(t)];
  if (e.name.empty()) return cx.error(at, "a module needs a name");
  for (const std::string& n : cx.moduleNames(t)) {
    if (n == e.name) {
      return cx.error(at, "track " + q(trackName) + " has a module " + q(e.name) + " already");
    }
  }
  const KindInfo* info = kindByName(e.kind);
  std::string kindText;
  if (info != nullptr) {
    kindText = info->name;
  } else if (auto code = parseInteger(e.kind, FIRST_KIND_CODE, LAST_KIND_CODE)) {
    info = kindInfo(static_cast<uint32_t>(*code));
    kindText = std::to_string(*code);
  } else {
    std::vector<std::string> names;
    for (const KindInfo& k : allKinds()) names.push_back(k.name);
    return cx.error(at, "unknown kind " + q(e.kind) + knownNames(e.kind, names));
  }
  // The name is judged for a flow context because the same keys feed both flowModule and
  // blockModule; keys come out in the order name, kind, params.
  std::vector<std::string> keys = {"name: " + scalarText(e.name, true), "kind: " + kindText};
  std::string params;
  for (const auto& [name, raw] : e.params) {
    const ParamInfo* p = nullptr;
    std::vector<std::string> names;
    // When there is no kind info no parameter name can match, so every parameter is refused;
    // otherwise the kind's parameter names are gathered for the suggestion in the error.
    for (size_t k = 0; info != nullptr && k < info->params.size(); ++k) {
      if (info->params[k].name == name) p = &info->params[k];
      names.push_back(info->params[k].name);
    }
    if (p == nullptr) {
      return cx.error(
          at, "kind " + kindText + " has no parameter " + q(name) + knownNames(name, names));
    }
    // A raw value must lie within 0..rawFieldMax of the parameter's field; the accepted parameters
    // are joined into one flow map on the params key.
    if (raw > rawFieldMax(p->spec)) {
      return cx.error(at, "raw " + std::to_string(raw) + " does not fit " + name + "'s field (0.." +
                              std::to_string(rawFieldMax(p->spec)) + ")");
    }
    params += (params.empty() ? "" : ", ") + name + ": " + paramValueText(raw, *p, "", false);
  }
  if (!params.empty()) keys.push_back("params: {" + params + "}");
  return keys;
}

// Keys "name: a" and "kind: b" give "{name: a, kind: b}".
std::string flowModule(const std::vector<std::string>& keys) {
  std::string text = "{";
  for (size_t i = 0; i < keys.size(); ++i) text += (i ? ", " : "") + keys[i];
  return text + "}";
}

// A block module whose first key follows its dash and whose later keys sit at `column`.
std::string blockModule(const std::vector<std::string>& keys, int column, const std::string& nl) {
  std::string text;
  for (size_t i = 0; i < keys.size(); ++i) text += (i ? nl + spaces(column) : "") + keys[i];
  return text;
}

}  // namespace

Status planEdit(EditContext& cx, const AddModule& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  const SourceTree& tree = cx.tree;
  const std::string& nl = tree.newline();
  const int track = cx.trackNode(*t);
  const int mods = cx.modules(*t);
  // Errors about the new module point at the modules list when there is one, else at the track.
  auto keys = moduleKeys(cx, *t, e, mods >= 0 ? mods : track);
  if (!keys) return keys.status();
  const std::string what = "the modules of track " + q(e.track);
  // A list that already has items, or is an empty flow list, takes the new module at its end.
  if (mods >= 0 && (tree.itemCount(mods) > 0 || tree[mods].flow)) {
    if (Status s = checkNotShared(tree, mods, what, cx.file); !s.ok()) return s;
    const int n = tree.itemCount(mods);
    const int last = n > 0 ? tree.deref(tree.item(mods, n - 1)) : -1;
    // The module is written in flow style when the list or its last item is flow or that item is
    // not a mapping, so there is no block layout to copy; an empty flow list short-circuits before
    // `last`, which is -1 there, is read.
    const bool flow = tree[mods].flow || tree[last].flow || tree[last].type != NodeType::Map;
    const std::string item =
        flow ? flowModule(*keys) : blockModule(*keys, blockColumn(tree, last), nl);
    return insertItems(cx.patch, tree, mods, n, {item}, cx.file);
  }
  // No module yet: the list, and the instrument when there is none, in block style.
  const int instrument = tree.deref(tree.get(track, "instrument"));
  // Without an instrument the modules go under a new instrument key added to the track itself.
  const int holder = instrument >= 0 ? instrument : track;
  if (Status s = checkNotShared(tree, holder, what, cx.file); !s.ok()) return s;
  if (tree[holder].type != NodeType::Map) {
    return cx.error(holder, "the instrument of track " + q(e.track) + " must be a mapping");
  }
  if (tree[holder].flow) {
    const std::string list = "modules: [" + flowModule(*keys) + "]";
    return addEntry(cx.patch, tree, holder, instrument >= 0 ? list : "instrument: {" + list + "}",
                    cx.file);
  }
  // "modules:" sits at `column`, its dash two deeper and the keys two past the dash; with no
  // instrument, column is the track's column plus 2 and "instrument:" goes in front. Example: a
  // track whose keys start at column 4 and has no instrument gives column 6, so "modules:" at 6,
  // "- " at 8 and the keys at 10.
  const int column = blockColumn(tree, holder) + (instrument >= 0 ? 0 : 2);
  std::string text =
      "modules:" + nl + spaces(column + 2) + "- " + blockModule(*keys, column + 4, nl);
  if (instrument < 0) text = "instrument:" + nl + spaces(column) + text;
  // When the instrument already has a modules key, only its value is replaced, by the text from
  // the first newline on, so the key is not written twice.
  if (const int existing = tree.get(holder, "modules"); existing >= 0 && instrument >= 0)
    return replaceNode(cx.patch, tree, existing, text.substr(text.find(nl)), cx.file);
  return addEntry(cx.patch, tree, holder, text, cx.file);
}

Status planEdit(EditContext& cx, const DeleteModule& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  auto m = cx.module(*t, e.module);
  if (!m) return m.status();
  const SourceTree& tree = cx.tree;
  // Module 0 is refused because the track plays it as the root.
  if (m->index == 0) {
    return cx.error(m->node, m->where +
                                 " is the root (module 0), which the track plays; it "
                                 "cannot be deleted");
  }
  const int mods = cx.modules(*t);
  // The list itself must not be shared, since removing an item edits it.
  if (Status s = checkNotShared(tree, mods, "the modules of track " + q(e.track), cx.file); !s.ok())
    return s;
  // An alias item is one use of its anchor: it goes alone. The anchored module itself cannot go
  // while aliases repeat it.
  if (tree[m->item].type != NodeType::Alias) {
    if (Status s = checkNotShared(tree, m->node, m->where, cx.file); !s.ok()) return s;
  }
  // The removal is only recorded; the tree still holds the old text, so the loop below sees the
  // original indices and skips the deleted module by its index.
  if (Status s = removeItems(cx.patch, tree, mods, m->index, m->index + 1, cx.file); !s.ok())
    return s;
  for (int i = 0; i < tree.itemCount(mods); ++i) {
    if (i == m->index) continue;
    const int node = tree.deref(tree.item(mods, i));
    const int inputs = inputsOf(cx, node);
    const std::vector<int> links = linksTo(cx, inputs, e.module);
    if (links.empty()) continue;
    const std::string what = "module " + q(tree.scalar(tree.get(node, "name"))) +
                             ", which links to " + q(e.module) + ",";
    // When every entry of a module's inputs names the deleted module, the whole inputs key goes,
    // so no empty inputs mapping is left and the module node must be unshared; otherwise only
    // those entries go, and the inputs map must be unshared.
    if (static_cast<int>(links.size()) == tree.entryCount(inputs)) {
      if (Status s = checkNotShared(tree, node, what, cx.file); !s.ok()) return s;
      if (Status s = removeEntry(cx.patch, tree, node, tree.entryIndex(node, "inputs"), cx.file);
          !s.ok())
        return s;
      continue;
    }
    if (Status s = checkNotShared(tree, inputs, what, cx.file); !s.ok()) return s;
    if (Status s = removeEntries(cx.patch, tree, inputs, links, cx.file); !s.ok()) return s;
  }
  return {};
}

Status planEdit(EditContext& cx, const RenameModule& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  auto m = cx.module(*t, e.module);
  if (!m) return m.status();
  const SourceTree& tree = cx.tree;
  // Renaming to the same name does nothing; this comes before the empty and duplicate checks,
  // which would otherwise find the module's own name.
  if (e.name == e.module) return {};
  if (e.name.empty()) return cx.error(m->node, m->where + ": a module needs a name");
  for (const std::string& n : cx.moduleNames(*t)) {
    if (n == e.name) {
      return cx.error(m->node, "track " + q(e.track) + " has a module " + q(e.name) + " already");
    }
  }
  const int nameNode = tree.deref(tree.get(m->node, "name"));
  // The module's own list item is passed as the use, so when that item is an alias the error
  // speaks of it and leaves its line out of the other uses.
  if (Status s = checkNotShared(tree, nameNode, m->where, cx.file, m->item); !s.ok()) return s;
  if (Status s = replaceScalar(cx.patch, tree, nameNode, e.name, cx.file); !s.ok()) return s;
  const int mods = cx.modules(*t);
  // Every module is scanned, the renamed one included, and each input value equal to the old name
  // is rewritten; each such value is checked unshared first because it is reached through deref
  // and may be a node that aliases repeat.
  for (int i = 0; i < tree.itemCount(mods); ++i) {
    const int node = tree.deref(tree.item(mods, i));
    const int inputs = inputsOf(cx, node);
    for (int entry : linksTo(cx, inputs, e.module)) {
      const int value = tree.deref(tree.valueOf(inputs, entry));
      const std::string what = "module " + q(tree.scalar(tree.get(node, "name"))) +
                               ", which links to " + q(e.module) + ",";
      if (Status s = checkNotShared(tree, value, what, cx.file); !s.ok()) return s;
      if (Status s = replaceScalar(cx.patch, tree, value, e.name, cx.file); !s.ok()) return s;
    }
  }
  return {};
}

}  // namespace corv::songtool::edit

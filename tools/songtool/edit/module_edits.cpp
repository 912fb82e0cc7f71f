// One module's keys: parameter values, automation slots and input links. A value already written
// so that it compiles to what is asked is left as it is; a key the module lacks is added to its
// map in the map's style; a map left empty goes with its key.
#include "tools/songtool/cells.h"
#include "tools/songtool/edit/edits.h"
#include "tools/songtool/edit/layout_writer.h"
#include "tools/songtool/edit/value_text.h"
#include "tools/songtool/units.h"

namespace corv::songtool::edit {
namespace {

using ModuleRef = EditContext::ModuleRef;

// The module, refused when it is written as an alias: every key of it is its anchor's.
Result<ModuleRef> findModule(const EditContext& cx, const std::string& track,
                             const std::string& module) {
  auto t = cx.track(track);
  if (!t) return t.status();
  auto m = cx.module(*t, module);
  if (!m) return m;
  if (Status s = checkNotShared(cx.tree, m->node, m->where, cx.file, m->item);
      !s.ok() && cx.tree[m->item].type == NodeType::Alias)
    return s;
  return m;
}

// The raw a written parameter value compiles to ({raw: N} included), or nothing.
std::optional<uint32_t> writtenRaw(const SourceTree& tree, int node, const ParamInfo& p,
                                   bool automationEnd) {
  node = tree.deref(node);
  if (node < 0) return std::nullopt;
  if (tree[node].type == NodeType::Map) {
    const auto raw = parseInteger(tree.scalar(tree.get(node, "raw")), 0, 0xFFFFFFFFLL);
    if (!raw) return std::nullopt;
    return static_cast<uint32_t>(*raw);
  }
  return rawOfText(tree.scalar(node), p, automationEnd);
}

// Writes `raw` over the value node `node` of parameter `p`, as it is written there.
Status writeValue(EditContext& cx, int node, const ParamInfo& p, uint32_t raw, bool automationEnd,
                  const std::string& what) {
  const SourceTree& tree = cx.tree;
  if (writtenRaw(tree, node, p, automationEnd) == raw) return {};
  if (Status s = checkNotShared(tree, tree.deref(node), what, cx.file); !s.ok()) return s;
  if (tree[node].type == NodeType::Map) {
    const int rawNode = tree.get(node, "raw");
    if (rawNode >= 0) return replaceScalar(cx.patch, tree, rawNode, std::to_string(raw), cx.file);
  }
  const std::string old = tree[node].type == NodeType::Scalar ? tree[node].value : "";
  const std::string text = paramValueText(raw, p, old, automationEnd);
  if (text.front() == '{') return replaceNode(cx.patch, tree, node, text, cx.file);
  return replaceScalar(cx.patch, tree, node, text, cx.file);
}

// The map under `key` of a module (-1: absent); a key written but not a map is reported.
Result<int> subMap(const EditContext& cx, const ModuleRef& m, const std::string& key) {
  const int use = cx.tree.get(m.node, key);
  if (use < 0) return -1;
  const int node = cx.tree.deref(use);
  if (cx.tree[node].type == NodeType::Map) return node;
  if (cx.tree[node].type == NodeType::Null) return -2;
  return cx.error(node, m.where + ": " + key + " must be a mapping");
}

// Adds `entry` ("name: value") to the module's map under `key`, creating the map when the module
// has none.
Status addToSubMap(EditContext& cx, const ModuleRef& m, const std::string& key,
                   const std::string& entry, const std::string& nested = "") {
  const SourceTree& tree = cx.tree;
  auto map = subMap(cx, m, key);
  if (!map) return map.status();
  if (*map >= 0) {
    if (Status s = checkNotShared(tree, *map, m.where, cx.file); !s.ok()) return s;
    return addEntry(cx.patch, tree, *map, entry, cx.file);
  }
  if (Status s = checkNotShared(tree, m.node, m.where, cx.file); !s.ok()) return s;
  if (*map == -2)
    return replaceNode(cx.patch, tree, tree.get(m.node, key), "{" + entry + "}", cx.file);
  // A block map nested in a block module (automation), else a flow map as the songs write params.
  if (!nested.empty() && !tree[m.node].flow) {
    const int column = blockColumn(tree, m.node);
    return addEntry(
        cx.patch, tree, m.node,
        key + ":" + tree.newline() + std::string(static_cast<size_t>(column + 2), ' ') + nested,
        cx.file);
  }
  return addEntry(cx.patch, tree, m.node, key + ": {" + entry + "}", cx.file);
}

// Removes the entry of the module's map under `key` whose key is one of `names` (nothing when
// there is none); the map goes with its key when it would be left empty.
Status removeFromSubMap(EditContext& cx, const ModuleRef& m, const std::string& key,
                        const std::vector<std::string>& names) {
  const SourceTree& tree = cx.tree;
  auto map = subMap(cx, m, key);
  if (!map) return map.status();
  if (*map < 0) return {};
  int entry = -1;
  for (const std::string& n : names) {
    if (entry < 0) entry = tree.entryIndex(*map, n);
  }
  if (entry < 0) return {};
  if (tree.entryCount(*map) == 1) {
    if (Status s = checkNotShared(tree, m.node, m.where, cx.file); !s.ok()) return s;
    return removeEntry(cx.patch, tree, m.node, tree.entryIndex(m.node, key), cx.file);
  }
  if (Status s = checkNotShared(tree, *map, m.where, cx.file); !s.ok()) return s;
  return removeEntry(cx.patch, tree, *map, entry, cx.file);
}

Status checkRaw(const EditContext& cx, const ModuleRef& m, const ParamInfo& p, uint32_t raw,
                uint32_t limit) {
  if (raw <= limit) return {};
  return cx.error(m.node, m.where + ": raw " + std::to_string(raw) + " does not fit " + p.name +
                              "'s field (0.." + std::to_string(limit) + ")");
}

}  // namespace

Status planEdit(EditContext& cx, const SetParam& e) {
  auto m = findModule(cx, e.track, e.module);
  if (!m) return m.status();
  auto k = cx.param(*m, e.param);
  if (!k) return k.status();
  const ParamInfo& p = m->kind->params[*k];
  if (Status s = checkRaw(cx, *m, p, e.raw, rawFieldMax(p.spec)); !s.ok()) return s;
  const std::string what = m->where + ", parameter " + q(e.param);
  auto params = subMap(cx, *m, "params");
  if (!params) return params.status();
  if (*params >= 0) {
    if (const int value = cx.tree.get(*params, e.param); value >= 0)
      return writeValue(cx, value, p, e.raw, false, what);
  }
  // Raw 0 is the default: a parameter without a key has it already.
  if (e.raw == 0) return {};
  return addToSubMap(cx, *m, "params",
                     std::string(p.name) + ": " + paramValueText(e.raw, p, "", false));
}

Status planEdit(EditContext& cx, const RemoveParam& e) {
  auto m = findModule(cx, e.track, e.module);
  if (!m) return m.status();
  auto k = cx.param(*m, e.param);
  if (!k) return k.status();
  return removeFromSubMap(cx, *m, "params", {e.param});
}

Status planEdit(EditContext& cx, const SetAutomation& e) {
  auto m = findModule(cx, e.track, e.module);
  if (!m) return m.status();
  auto k = cx.param(*m, e.param);
  if (!k) return k.status();
  const ParamInfo& p = m->kind->params[*k];
  if ((p.spec.automatable & 0xFF) == 0) {
    return cx.error(m->node, m->where + ": parameter " + q(e.param) + " of " + m->kind->name +
                                 " is not automatable");
  }
  if (e.key < -128 || e.key > 127) {
    return cx.error(
        m->node, m->where + ": automation key " + std::to_string(e.key) + " is outside -128..127");
  }
  const std::string what = m->where + ", automation of " + q(e.param);
  auto autom = subMap(cx, *m, "automation");
  if (!autom) return autom.status();
  const int slot = *autom >= 0 ? cx.tree.deref(cx.tree.get(*autom, e.param)) : -1;
  if (slot >= 0 && cx.tree[slot].type == NodeType::Map) {
    const SourceTree& tree = cx.tree;
    // Each of key, low and high written over its own value, or added to the slot.
    const int keyNode = tree.get(slot, "key");
    if (keyNode >= 0 && parseInteger(tree.scalar(keyNode), -128, 127) != e.key) {
      if (Status s = checkNotShared(tree, tree.deref(keyNode), what, cx.file); !s.ok()) return s;
      if (Status s =
              replaceScalar(cx.patch, tree, tree.deref(keyNode), std::to_string(e.key), cx.file);
          !s.ok())
        return s;
    }
    std::vector<std::string> added;
    if (keyNode < 0) added.push_back("key: " + std::to_string(e.key));
    for (const auto& [name, raw] :
         {std::pair<const char*, uint16_t>{"low", e.low}, {"high", e.high}}) {
      const int node = tree.get(slot, name);
      if (node >= 0) {
        if (Status s = writeValue(cx, node, p, raw, true, what); !s.ok()) return s;
      } else {
        added.push_back(std::string(name) + ": " + paramValueText(raw, p, "", true));
      }
    }
    for (const std::string& entry : added) {
      if (Status s = checkNotShared(tree, slot, what, cx.file); !s.ok()) return s;
      if (Status s = addEntry(cx.patch, tree, slot, entry, cx.file); !s.ok()) return s;
    }
    return {};
  }
  if (slot >= 0) return cx.error(slot, what + " must be a mapping {key, low, high}");
  const std::string entry = std::string(p.name) + ": {key: " + std::to_string(e.key) +
                            ", low: " + paramValueText(e.low, p, "", true) +
                            ", high: " + paramValueText(e.high, p, "", true) + "}";
  return addToSubMap(cx, *m, "automation", entry, entry);
}

Status planEdit(EditContext& cx, const RemoveAutomation& e) {
  auto m = findModule(cx, e.track, e.module);
  if (!m) return m.status();
  auto k = cx.param(*m, e.param);
  if (!k) return k.status();
  return removeFromSubMap(cx, *m, "automation", {e.param});
}

Status planEdit(EditContext& cx, const SetInput& e) {
  auto t = cx.track(e.track);
  if (!t) return t.status();
  auto m = findModule(cx, e.track, e.module);
  if (!m) return m.status();
  auto slot = cx.input(*m, e.input);
  if (!slot) return slot.status();
  // The input's key may be written as its name or its index.
  std::vector<std::string> keys;
  if (m->kind != nullptr && static_cast<size_t>(*slot) < m->kind->inputs.size())
    keys.push_back(m->kind->inputs[*slot].name);
  keys.push_back(std::to_string(*slot));
  if (e.source.empty()) return removeFromSubMap(cx, *m, "inputs", keys);
  auto source = cx.module(*t, e.source);
  if (!source) return source.status();
  if (source->index == 0) {
    return cx.error(m->node, m->where + ": the root module " + q(e.source) +
                                 " cannot be an input (link 0 means unconnected)");
  }
  const SourceTree& tree = cx.tree;
  auto inputs = subMap(cx, *m, "inputs");
  if (!inputs) return inputs.status();
  for (const std::string& key : keys) {
    const int value = *inputs >= 0 ? tree.get(*inputs, key) : -1;
    if (value < 0) continue;
    const int node = tree.deref(value);
    if (tree.scalar(node) == e.source && tree[node].type == NodeType::Scalar) return {};
    if (Status s = checkNotShared(tree, node, m->where + ", input " + q(e.input), cx.file); !s.ok())
      return s;
    if (tree[node].type == NodeType::Scalar)
      return replaceScalar(cx.patch, tree, node, e.source, cx.file);
    return replaceNode(cx.patch, tree, node, scalarText(e.source, inFlow(tree, node)), cx.file);
  }
  return addToSubMap(cx, *m, "inputs", keys.front() + ": " + scalarText(e.source, true));
}

}  // namespace corv::songtool::edit

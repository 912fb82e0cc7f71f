/*
 * Compiles a module's params, automation and inputs sections into a ModuleDesc whose kind is
 * already set. ModuleScope looks up the kind's info once and gathers its parameter and input names
 * for lookup and suggestions. Each section checks its map, resolves each key to an index and
 * writes only the fields that compiled, so a mistake leaves that field as it was and the rest of
 * the section still compiles. paramRaw turns a written value into a raw field value for params and
 * for the low and high ends of automation, where a 16-bit limit applies.
 */
#include "tools/songtool/compiler/modules.h"

#include <vector>

#include "engine/graph/instrument.h"
#include "tools/songtool/cells.h"
#include "tools/songtool/compiler/range_hints.h"
#include "tools/songtool/compiler/suggestions.h"
#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

// The facts of one module's kind, as the sections of its body read them.
struct ModuleScope {
  // For an unknown kind info is null and both name lists stay empty, so every parameter key is
  // reported unknown and inputs can only be given by index.
  explicit ModuleScope(uint32_t kind) : info(kindInfo(kind)) {
    kindName = info != nullptr ? info->name : "kind " + std::to_string(kind);
    if (info == nullptr) return;
    for (const ParamInfo& p : info->params) paramNames.push_back(p.name);
    for (const InputInfo& in : info->inputs) inputNames.push_back(in.name);
  }

  // The index of the parameter a key names; reports an unknown one.
  int findParam(CompileContext& cx, const YAML::Node& key) const {
    const std::string nm = key.Scalar();
    for (size_t k = 0; k < paramNames.size(); ++k) {
      // The index matches the position in info->params, since paramNames is filled in the same
      // order.
      if (paramNames[k] == nm) return static_cast<int>(k);
    }
    cx.error(key, "unknown parameter " + quoted(nm) + " of " + kindName + suggest(nm, paramNames));
    return -1;
  }

  const KindInfo* info;
  std::string kindName;
  std::vector<std::string> paramNames;
  std::vector<std::string> inputNames;
};

// A value written as {raw: N}: any raw that fits the field, with a warning outside the range.
std::optional<uint32_t> explicitRaw(CompileContext& cx, const YAML::Node& v, const ParamInfo& p,
                                    const std::string& what, bool automationEnd) {
  if (!cx.checkMap(v, what, {"raw"})) return std::nullopt;
  if (!v["raw"]) {
    cx.error(v, what + ": write {raw: N}");
    return std::nullopt;
  }
  // Automation ends are stored as 16-bit values, so their limit is 0xFFFF rather than the field's
  // own maximum.
  const uint32_t limit = automationEnd ? 0xFFFF : rawFieldMax(p.spec);
  auto raw = cx.integer(v["raw"], 0, limit, what + " raw");
  if (!raw) return std::nullopt;
  // A raw value is an offset from spec.min: with min -64 and max 63, raw 200 stands for 136,
  // beyond 63, so the warning shows the range 0..127.
  const int64_t offset = *raw + p.spec.min;
  if (offset < p.spec.min || offset > p.spec.max) {
    cx.warning(v["raw"], what + ": raw " + std::to_string(*raw) +
                             " lies outside the parameter's range " + std::to_string(0) + ".." +
                             std::to_string(int64_t{p.spec.max} - p.spec.min));
  }
  // The raw value is kept even after the warning.
  return static_cast<uint32_t>(*raw);
}

void compileParams(CompileContext& cx, const ModuleScope& scope, const YAML::Node& params,
                   ModuleDesc& m, const std::string& where) {
  // An empty allowed list lets any key through checkMap; findParam then reports unknown parameters
  // with suggestions.
  if (!cx.checkMap(params, "params of " + where, {})) return;
  for (const auto& kv : params) {
    const int k = scope.findParam(cx, kv.first);
    if (k < 0) continue;
    const std::string what = scope.kindName + "." + scope.paramNames[k];
    // On a failed conversion the parameter's raw value is left as it was.
    if (auto raw = paramRaw(cx, kv.second, m.kind, scope.info->params[k], what, false))
      m.params[k].raw = *raw;
  }
}

// One automation entry {key, low, high} of parameter k.
void compileAutomationSlot(CompileContext& cx, const ModuleScope& scope, const YAML::Node& a, int k,
                           ModuleDesc& m) {
  const ParamInfo& p = scope.info->params[k];
  const std::string what = scope.kindName + "." + scope.paramNames[k];
  if (!cx.checkMap(a, "automation of " + what, {"key", "low", "high"})) return;
  ParamDesc& slot = m.params[k];
  // All three keys are required; when any is missing the slot is left untouched.
  if (!a["key"] || !a["low"] || !a["high"]) {
    cx.error(a, "automation of " + what + " needs key, low and high");
    return;
  }
  // Each of the three fields is set on its own, so one bad field leaves the others compiled.
  if (auto key = cx.integer(a["key"], -128, 127, "automation key"))
    slot.key = static_cast<int32_t>(*key);
  if (auto low = paramRaw(cx, a["low"], m.kind, p, what + " low", true))
    slot.low = static_cast<uint16_t>(*low);
  if (auto high = paramRaw(cx, a["high"], m.kind, p, what + " high", true))
    slot.high = static_cast<uint16_t>(*high);
}

void compileAutomation(CompileContext& cx, const ModuleScope& scope, const YAML::Node& autom,
                       ModuleDesc& m, const std::string& where) {
  if (!cx.checkMap(autom, "automation of " + where, {})) return;
  for (const auto& kv : autom) {
    const int k = scope.findParam(cx, kv.first);
    if (k < 0) continue;
    // A parameter counts as automatable when the low byte of spec.automatable is nonzero.
    if ((scope.info->params[k].spec.automatable & 0xFF) == 0) {
      cx.error(kv.first, "parameter " + quoted(scope.paramNames[k]) + " of " + scope.kindName +
                             " is not automatable");
      continue;
    }
    compileAutomationSlot(cx, scope, kv.second, k, m);
  }
}

// The input slot a key names: an input name or an index; -1 (reported) for neither.
int inputSlot(CompileContext& cx, const ModuleScope& scope, const YAML::Node& key) {
  const std::string in = key.Scalar();
  for (size_t x = 0; x < scope.inputNames.size(); ++x) {
    if (scope.inputNames[x] == in) return static_cast<int>(x);
  }
  // Names are tried before numbers, so a numeric text that is also an input name resolves by name;
  // otherwise any index below MAX_INPUTS is accepted.
  if (auto idx = parseInteger(in, 0, MAX_INPUTS - 1)) return static_cast<int>(*idx);
  cx.error(key,
           "unknown input " + quoted(in) + " of " + scope.kindName + suggest(in, scope.inputNames));
  return -1;
}

// The link an input target stands for: a module name or {index: N}; nothing when reported.
std::optional<uint8_t> linkTarget(CompileContext& cx, const YAML::Node& target,
                                  const std::string& in, const ModuleNames& names) {
  // The {index: N} form bypasses module names: any index in 0..255 is taken as written.
  if (target.IsMap()) {
    if (!cx.checkMap(target, "input " + quoted(in), {"index"})) return std::nullopt;
    if (!target["index"]) {
      cx.error(target, "write a module name or {index: N}");
      return std::nullopt;
    }
    if (auto idx = cx.integer(target["index"], 0, 255, "input index"))
      return static_cast<uint8_t>(*idx);
    return std::nullopt;
  }
  auto nm = cx.name(target, "an input target");
  if (!nm) return std::nullopt;
  auto it = names.find(*nm);
  if (it == names.end()) {
    // All module names are gathered only to suggest the closest one.
    std::vector<std::string> all;
    for (const auto& [n, i] : names) all.push_back(n);
    cx.error(target,
             "input " + quoted(in) + " names a missing module " + quoted(*nm) + suggest(*nm, all));
    return std::nullopt;
  }
  // The root module holds index 0, which as a link reads as unconnected.
  if (it->second == 0) {
    cx.error(target,
             "the root module " + quoted(*nm) + " cannot be an input (link 0 means unconnected)");
    return std::nullopt;
  }
  return static_cast<uint8_t>(it->second);
}

void compileInputs(CompileContext& cx, const ModuleScope& scope, const YAML::Node& inputs,
                   ModuleDesc& m, const ModuleNames& names, const std::string& where) {
  if (!cx.checkMap(inputs, "inputs of " + where, {})) return;
  for (const auto& kv : inputs) {
    const int j = inputSlot(cx, scope, kv.first);
    if (j < 0) continue;
    // The link is stored only when the target resolved; slot j indexes m.links directly.
    if (auto link = linkTarget(cx, kv.second, kv.first.Scalar(), names)) m.links[j] = *link;
  }
}

}  // namespace

void compileModuleBody(CompileContext& cx, const ModuleSource& src, ModuleDesc& m,
                       const ModuleNames& names, const std::string& where) {
  const ModuleScope scope(m.kind);
  // A section that is absent or null is skipped; the sections compile in the order params,
  // automation, inputs.
  if (const YAML::Node params = src.node["params"]; params && !params.IsNull())
    compileParams(cx, scope, params, m, where);
  if (const YAML::Node autom = src.node["automation"]; autom && !autom.IsNull())
    compileAutomation(cx, scope, autom, m, where);
  if (const YAML::Node inputs = src.node["inputs"]; inputs && !inputs.IsNull())
    compileInputs(cx, scope, inputs, m, names, where);
}

std::optional<uint32_t> paramRaw(CompileContext& cx, const YAML::Node& v, uint32_t kind,
                                 const ParamInfo& p, const std::string& what, bool automationEnd) {
  const Unit unit = p.unit;
  // A mapping is the {raw: N} form; a scalar is tried first as a named choice, then as a quantity
  // in the parameter's unit.
  if (v.IsMap()) return explicitRaw(cx, v, p, what, automationEnd);
  if (!v.IsScalar()) {
    cx.error(v, what + " must be a value or {raw: N}");
    return std::nullopt;
  }
  if (auto named = choiceRaw(v.Scalar(), p)) return *named;
  auto value = parseQuantity(v.Scalar(), unit);
  if (!value) {
    // When the parameter has named values they are listed, since the text may have been meant as
    // one.
    cx.error(v, what + ": " + value.status().message() +
                    (p.values.empty() ? "" : "; values: " + choiceList(p)));
    return std::nullopt;
  }
  const auto r = valueToRaw(*value, p.spec, unit, v.Scalar());
  if (!r) {
    cx.error(v, what + ": " + r.status().message() +
                    (beyondRange(*value, p.spec) ? rangeHint(kind, p, *value) : ""));
    return std::nullopt;
  }
  // An automation end that converts above 0xFFFF is refused here; the {raw: N} form is bounded by
  // integer() instead.
  if (automationEnd && r->raw > 0xFFFF) {
    cx.error(
        v, what + ": raw " + std::to_string(r->raw) + " does not fit the 16-bit automation range");
    return std::nullopt;
  }
  // A rounded value is accepted, with a warning that carries the conversion's note.
  if (r->rounded) cx.warning(v, what + ": " + r->note);
  return r->raw;
}

}  // namespace corv::songtool

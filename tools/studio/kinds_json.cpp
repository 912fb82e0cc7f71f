/*
 * Writes the Module registry out as JSON. kindsJson() walks allKinds(), and kindJson() turns each
 * kind, its parameters (through paramJson()) and its inputs into objects, using each entry's
 * position in its list as its index. The enum names come from the three switches below, which set
 * the vocabulary the page reads.
 */
#include "tools/studio/kinds_json.h"

#include "tools/songtool/units.h"

namespace corv::studio {
namespace {

// A null C string becomes JSON null, not an empty string.
nlohmann::json textOrNull(const char* text) { return text ? nlohmann::json(text) : nullptr; }

nlohmann::json paramJson(const ParamInfo& p, size_t index) {
  // values is JSON null, not an empty array, for a parameter that has no value names.
  nlohmann::json values = nullptr;
  if (!p.values.empty()) {
    values = nlohmann::json::array();
    for (const char* v : p.values) values.push_back(v);
  }
  return {
      {"index", index},
      {"name", p.name},
      {"min", p.spec.min},
      {"max", p.spec.max},
      {"scale", p.spec.scale},
      {"step", songtool::exactStep(p.spec.scale)},
      {"stepText", songtool::displayScale(p.spec.scale)},
      {"unit", unitName(p.unit)},
      {"automatable", (p.spec.automatable & 0xFF) != 0},
      {"onChange", onChangeName(p.onChange)},
      {"meaning", p.meaning},
      {"example", textOrNull(p.example)},
      {"values", std::move(values)},
  };
}

}  // namespace

std::string_view unitName(Unit unit) {
  switch (unit) {
    case Unit::Plain:
      return "plain";
    case Unit::Hertz:
      return "hertz";
    case Unit::Seconds:
      return "seconds";
    case Unit::Milliseconds:
      return "milliseconds";
    case Unit::Decibel:
      return "decibel";
    case Unit::Gain:
      return "gain";
    case Unit::EqGainStep:
      return "eqGainStep";
  }
  // A value outside the listed enumerators falls through the switch and reads as "plain".
  return "plain";
}

std::string_view onChangeName(OnChange onChange) {
  // Any value other than Rebuild reads as "live".
  return onChange == OnChange::Rebuild ? "rebuild" : "live";
}

std::string_view inputDefaultName(InputDefault unconnected) {
  switch (unconnected) {
    case InputDefault::Zero:
      return "zero";
    case InputDefault::One:
      return "one";
    case InputDefault::Gate:
      return "gate";
    case InputDefault::None:
      return "none";
  }
  // As in unitName(), a value outside the enumerators reads as "none".
  return "none";
}

nlohmann::json kindJson(const KindInfo& kind) {
  nlohmann::json params = nlohmann::json::array();
  for (size_t i = 0; i < kind.params.size(); ++i) params.push_back(paramJson(kind.params[i], i));
  nlohmann::json inputs = nlohmann::json::array();
  for (size_t j = 0; j < kind.inputs.size(); ++j) {
    const InputInfo& in = kind.inputs[j];
    inputs.push_back({{"index", j},
                      {"name", in.name},
                      {"unconnected", inputDefaultName(in.unconnected)},
                      {"meaning", in.meaning}});
  }
  return {{"code", kind.code},
          {"name", kind.name},
          {"meaning", kind.meaning},
          {"params", std::move(params)},
          {"inputs", std::move(inputs)}};
}

nlohmann::json kindsJson() {
  nlohmann::json kinds = nlohmann::json::array();
  // The kinds stay in the order that allKinds() gives them.
  for (const KindInfo& k : allKinds()) kinds.push_back(kindJson(k));
  return kinds;
}

}  // namespace corv::studio

// The Module kinds as the studio's page learns them: every kind, parameter and input of the
// registry's descriptors (engine/modules/kinds.h) written out as JSON, so that the page draws its
// controls from the descriptors and keeps no list of its own. Shape (one object per kind, in code
// order):
//   {code, name, meaning,
//    params: [{index, name, min, max, scale, step, stepText, unit, automatable, onChange, meaning,
//              example | null, values: [names] | null}],
//    inputs: [{index, name, unconnected, meaning}]}
// A parameter's value is (raw + min) x step, raw 0 .. max - min; `scale` is the stream table's
// float, `step` the exact number it stands for (1/44100 for 2.26757365e-05) and `stepText` that
// step as `songtool kinds` prints it. `unit` names the Unit ("plain", "hertz", "seconds",
// "milliseconds", "decibel", "gain", "eqGainStep"), `onChange` the OnChange ("live",
// "rebuild"), `unconnected` the InputDefault ("zero", "one", "gate", "none"); value names name the
// values min, min + 1, ...
// Threading: pure functions of constant data; call from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "engine/modules/kinds.h"

namespace corv::studio {

// Every described kind.
nlohmann::json kindsJson();
// One kind.
nlohmann::json kindJson(const KindInfo& kind);

// The names the JSON gives the descriptor's enums.
std::string_view unitName(Unit unit);
std::string_view onChangeName(OnChange onChange);
std::string_view inputDefaultName(InputDefault unconnected);

}  // namespace corv::studio

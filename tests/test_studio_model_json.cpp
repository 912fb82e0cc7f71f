// What the studio tells its page about instruments: the kinds, generated from the descriptors
// (every kind, parameter and input with its facts, so the page needs no list of its own), and a
// track's instrument as compiled (parameters as stored, links as Module indexes, what the root
// reaches).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "engine/modules/kinds.h"
#include "tools/songtool/song_compiler.h"
#include "tools/songtool/units.h"
#include "tools/studio/instrument_json.h"
#include "tools/studio/kinds_json.h"

namespace corv::studio {
namespace {

using nlohmann::json;

json textOrNull(const char* t) { return t ? json(t) : json(nullptr); }

// Every row of every descriptor appears, in order, with its facts; the JSON is sent as text, so
// it is read back from its dump first.
TEST(StudioKindsJson, EveryKindParameterAndInputAppearsWithItsFacts) {
  const json kinds = json::parse(kindsJson().dump());
  ASSERT_EQ(kinds.size(), allKinds().size());
  size_t i = 0;
  for (const KindInfo& k : allKinds()) {
    SCOPED_TRACE(k.name);
    const json& j = kinds[i++];
    EXPECT_EQ(j["code"], k.code);
    EXPECT_EQ(j["name"], k.name);
    EXPECT_EQ(j["meaning"], k.meaning);
    ASSERT_EQ(j["params"].size(), k.params.size());
    for (size_t n = 0; n < k.params.size(); ++n) {
      const ParamInfo& p = k.params[n];
      const json& row = j["params"][n];
      SCOPED_TRACE(p.name);
      EXPECT_EQ(row["index"], n);
      EXPECT_EQ(row["name"], p.name);
      EXPECT_EQ(row["min"], p.spec.min);
      EXPECT_EQ(row["max"], p.spec.max);
      // The float of the stream's table, exactly.
      EXPECT_EQ(static_cast<float>(row["scale"].get<double>()), p.spec.scale);
      EXPECT_EQ(row["step"].get<double>(), songtool::exactStep(p.spec.scale));
      EXPECT_EQ(row["stepText"], songtool::displayScale(p.spec.scale));
      EXPECT_EQ(row["unit"], unitName(p.unit));
      EXPECT_EQ(row["automatable"], (p.spec.automatable & 0xFF) != 0);
      EXPECT_EQ(row["onChange"], p.onChange == OnChange::Rebuild ? "rebuild" : "live");
      EXPECT_EQ(row["meaning"], p.meaning);
      EXPECT_EQ(row["example"], textOrNull(p.example));
      if (p.values.empty()) {
        EXPECT_TRUE(row["values"].is_null());
      } else {
        ASSERT_EQ(row["values"].size(), p.values.size());
        for (size_t v = 0; v < p.values.size(); ++v) EXPECT_EQ(row["values"][v], p.values[v]);
      }
    }
    ASSERT_EQ(j["inputs"].size(), k.inputs.size());
    for (size_t n = 0; n < k.inputs.size(); ++n) {
      const InputInfo& in = k.inputs[n];
      const json& row = j["inputs"][n];
      SCOPED_TRACE(in.name);
      EXPECT_EQ(row["index"], n);
      EXPECT_EQ(row["name"], in.name);
      EXPECT_EQ(row["unconnected"], inputDefaultName(in.unconnected));
      EXPECT_EQ(row["meaning"], in.meaning);
    }
  }
}

// The page reads these names; each enum value has its own.
TEST(StudioKindsJson, EnumsAreNamedAsThePageReadsThem) {
  const std::pair<Unit, const char*> units[] = {
      {Unit::Plain, "plain"},          {Unit::Hertz, "hertz"},
      {Unit::Seconds, "seconds"},      {Unit::Milliseconds, "milliseconds"},
      {Unit::Decibel, "decibel"},      {Unit::Gain, "gain"},
      {Unit::EqGainStep, "eqGainStep"}};
  for (const auto& [unit, name] : units) EXPECT_EQ(unitName(unit), name);
  const std::pair<InputDefault, const char*> defaults[] = {{InputDefault::Zero, "zero"},
                                                           {InputDefault::One, "one"},
                                                           {InputDefault::Gate, "gate"},
                                                           {InputDefault::None, "none"}};
  for (const auto& [d, name] : defaults) EXPECT_EQ(inputDefaultName(d), name);
  EXPECT_EQ(onChangeName(OnChange::Live), "live");
  EXPECT_EQ(onChangeName(OnChange::Rebuild), "rebuild");
}

// A step that a float cannot hold is sent as the number it stands for, so the page's grid agrees
// with the compiler's.
TEST(StudioKindsJson, StepsAreTheExactNumbersTheFloatScalesStandFor) {
  const KindInfo* reverb = kindByName("Reverb");
  ASSERT_NE(reverb, nullptr);
  const json row = kindJson(*reverb)["params"][2];  // comb_feedback, steps of 1/63
  EXPECT_EQ(row["stepText"], "1/63");
  EXPECT_EQ(row["step"].get<double>(), 1.0 / 63.0);
  EXPECT_NE(row["scale"].get<double>(), 1.0 / 63.0);
}

constexpr const char* kSong = R"(song:
  ticks_per_row: 23
  rows_per_beat: 4
  master: lead
  order: [a]
tracks:
  - name: lead
    note_columns: 1
    controls: [3]
    instrument:
      modules:
        - name: out
          kind: Output
          inputs: {left: filt, right: filt}
        - name: pitch
          kind: VoicePitch
        - name: osc
          kind: Oscillator
          params: {shape: saw, phase_offset: 0.5}
          inputs: {frequency: pitch, width: {index: 40}}
        - name: filt
          kind: Filter
          params: {cutoff: 2 kHz, resonance: 20, cutoff_mod_depth: -300 Hz}
          inputs: {input: osc, cutoff_mod: lfo}
          automation:
            cutoff: {key: 3, low: 300 Hz, high: 4000 Hz}
        - name: lfo
          kind: Oscillator
          inputs: {frequency: lfo}
        - name: spare
          kind: Noise
        - name: loop
          kind: Multiply
          inputs: {a: loop, b: spare}
        - name: raw
          kind: 700
patterns:
  a:
    rows: 4
    tracks:
      lead: |
        C-4 2:0
)";

TEST(StudioInstrumentJson, ModulesWithParamsAsStoredLinksByIndexAndWhatTheRootReaches) {
  songtool::Diagnostics diag("song.yaml");
  const auto song = songtool::compileSongText(kSong, diag);
  ASSERT_TRUE(song.ok());
  const json modules = json::parse(trackInstrumentJson(*song, 0).dump());
  ASSERT_EQ(modules.size(), 8u);
  // The page marks what the compiler warns never plays, and nothing else.
  std::set<std::string> warned;
  for (const auto& d : diag.all()) {
    const size_t q = d.message.find('\'');
    ASSERT_NE(d.message.find("is not reachable"), std::string::npos) << diag.format(d);
    warned.insert(d.message.substr(q + 1, d.message.find('\'', q + 1) - q - 1));
  }
  std::set<std::string> unreached;
  for (const json& m : modules) {
    if (!m["reachable"].get<bool>()) unreached.insert(m["name"].get<std::string>());
  }
  EXPECT_EQ(warned, unreached);
  struct Expected {
    const char* name;
    uint32_t kind;
    json inputs;
    bool reachable;
  };
  const Expected expected[] = {
      // The sends of an Output are inputs too (the track renderer reads them).
      {"out", kindByName("Output")->code, {3, 3, -1, -1, -1, -1}, true},
      {"pitch", kindByName("VoicePitch")->code, json::array(), true},
      // A raw link past the Module count is unconnected, as loading reads it.
      {"osc", kindByName("Oscillator")->code, {1, -1}, true},
      {"filt", kindByName("Filter")->code, {2, 4, -1}, true},
      // A Module reading itself is reached through whoever reads it.
      {"lfo", kindByName("Oscillator")->code, {4, -1}, true},
      {"spare", kindByName("Noise")->code, json::array(), false},
      // Reading itself does not make a Module reached.
      {"loop", kindByName("Multiply")->code, {6, 5}, false},
      // A code without a kind: no parameters, no inputs.
      {"raw", 700, json::array(), false},
  };
  for (size_t i = 0; i < modules.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(modules[i]["name"], expected[i].name);
    EXPECT_EQ(modules[i]["kind"], expected[i].kind);
    EXPECT_EQ(modules[i]["inputs"], expected[i].inputs);
    EXPECT_EQ(modules[i]["reachable"], expected[i].reachable);
    EXPECT_EQ(modules[i]["params"].size(), static_cast<size_t>(paramCount(expected[i].kind)));
  }

  // Parameters as stored: the raw field (choice, offset range, negative minimum), and the slot of
  // an automated row; rows automation cannot move say key -1.
  const json& osc = modules[2]["params"];
  EXPECT_EQ(osc[0], json({{"raw", 2}, {"key", -1}, {"low", 0}, {"high", 0}}));  // saw
  EXPECT_EQ(osc[1]["raw"], 128);                                                // 0.5 of 1/256
  const json& filt = modules[3]["params"];
  EXPECT_EQ(filt[1], json({{"raw", 2000}, {"key", 3}, {"low", 300}, {"high", 4000}}));
  // An automatable row without a slot.
  EXPECT_EQ(filt[2], json({{"raw", 20}, {"key", -1}, {"low", 0}, {"high", 0}}));
  // -300 Hz of -10000..10000.
  EXPECT_EQ(filt[3]["raw"], 9700);
}

TEST(StudioInstrumentJson, AnEmptyInstrumentAndAMissingTrack) {
  EXPECT_EQ(instrumentJson(InstrumentDesc{}, {}), json::array());
  songtool::Diagnostics diag("song.yaml");
  const auto song = songtool::compileSongText(kSong, diag);
  ASSERT_TRUE(song.ok());
  EXPECT_EQ(trackInstrumentJson(*song, 1), json::array());
}

}  // namespace
}  // namespace corv::studio

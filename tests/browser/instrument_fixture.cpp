// The browser tests' fixture of what the studio tells the page about instruments, for a song: every
// kind from the descriptors (the hello's `kinds`) and each track's Modules and volume byte as the
// song model carries them (`tracks[t].modules`, `tracks[t].volume`), as one JSON object
// {kinds, modules: [per track], volumes: [per track]} on standard output. The page's mixer is tested on a real song's instruments with it.
//
// Usage: instrument_fixture SONG.yaml
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/modules/kinds.h"
#include "tools/songtool/song_compiler.h"

namespace {

using namespace corv;
using nlohmann::json;

// Maps each Unit to the name the page reads; a value outside the listed cases falls through to
// plain.
const char* unitName(Unit u) {
  switch (u) {
    case Unit::Plain: return "plain";
    case Unit::Hertz: return "hertz";
    case Unit::Seconds: return "seconds";
    case Unit::Milliseconds: return "milliseconds";
    case Unit::Decibel: return "decibel";
    case Unit::Gain: return "gain";
    case Unit::EqGainStep: return "eqGainStep";
  }
  return "plain";
}

// Maps an input's unconnected default the same way; an unlisted value reads as none.
const char* unconnectedName(InputDefault d) {
  switch (d) {
    case InputDefault::Zero: return "zero";
    case InputDefault::One: return "one";
    case InputDefault::Gate: return "gate";
    case InputDefault::None: return "none";
  }
  return "none";
}

// One entry per kind, in allKinds() order. Each parameter and input keeps its position as an
// index, matching the positions that module params and links use.
json kindsJson() {
  json kinds = json::array();
  for (const KindInfo& k : allKinds()) {
    json params = json::array();
    for (size_t i = 0; i < k.params.size(); ++i) {
      const ParamInfo& p = k.params[i];
      // Stays JSON null, not an empty array, for a parameter without named values.
      json values = nullptr;
      if (!p.values.empty()) {
        values = json::array();
        for (const char* v : p.values) values.push_back(v);
      }
      // automatable is reduced to a boolean taken from the low byte of spec.automatable; example
      // is null when the parameter has none.
      params.push_back({{"index", i},
                        {"name", p.name},
                        {"min", p.spec.min},
                        {"max", p.spec.max},
                        {"scale", p.spec.scale},
                        {"unit", unitName(p.unit)},
                        {"automatable", (p.spec.automatable & 0xff) != 0},
                        {"onChange", p.onChange == OnChange::Live ? "live" : "rebuild"},
                        {"meaning", p.meaning},
                        {"example", p.example ? json(p.example) : json(nullptr)},
                        {"values", values}});
    }
    json inputs = json::array();
    for (size_t i = 0; i < k.inputs.size(); ++i) {
      const InputInfo& in = k.inputs[i];
      inputs.push_back({{"index", i},
                        {"name", in.name},
                        {"unconnected", unconnectedName(in.unconnected)},
                        {"meaning", in.meaning}});
    }
    kinds.push_back({{"code", k.code},
                     {"name", k.name},
                     {"meaning", k.meaning},
                     {"params", params},
                     {"inputs", inputs}});
  }
  return kinds;
}

// A track's Modules; reachable: evaluated from the root (Module 0) through the inputs.
json modulesJson(const InstrumentDesc& instrument, const std::vector<std::string>& names) {
  const size_t n = instrument.modules.size();
  std::vector<bool> reachable(n, false);
  std::vector<size_t> todo;
  // Depth-first walk from Module 0; an empty instrument leaves nothing reachable and yields an
  // empty array.
  if (n > 0) todo.push_back(0);
  while (!todo.empty()) {
    const size_t m = todo.back();
    todo.pop_back();
    // A module reached twice, or again through a cycle, is expanded only once.
    if (reachable[m]) continue;
    reachable[m] = true;
    for (uint8_t link : instrument.modules[m].links) {
      // Link 0 means unconnected, and links at or past the module count are skipped. For example,
      // in 0→1→2 with a module 3 that nothing links to, module 3 stays unreachable.
      if (link != 0 && link < n) todo.push_back(link);
    }
  }
  json modules = json::array();
  for (size_t m = 0; m < n; ++m) {
    const ModuleDesc& d = instrument.modules[m];
    const KindInfo* kind = kindInfo(d.kind);
    // Rows follow the kind's parameter list rather than the module's own: missing params are
    // filled with a default ParamDesc and extra ones are dropped. A kind that kindInfo does not
    // know gets no params and no inputs.
    const size_t rows = kind ? kind->params.size() : 0;
    json params = json::array();
    for (size_t r = 0; r < rows; ++r) {
      const ParamDesc p = r < d.params.size() ? d.params[r] : ParamDesc{};
      params.push_back({{"raw", p.raw}, {"key", p.key}, {"low", p.low}, {"high", p.high}});
    }
    json inputs = json::array();
    for (size_t i = 0; i < (kind ? kind->inputs.size() : 0); ++i) {
      // An unconnected input is written as -1, a connected one as the linked module's index.
      inputs.push_back(d.links[i] == 0 ? -1 : static_cast<int>(d.links[i]));
    }
    // A module without a compiled name is named by its index as text.
    modules.push_back({{"name", m < names.size() ? names[m] : std::to_string(m)},
                       {"kind", d.kind},
                       {"params", params},
                       {"inputs", inputs},
                       {"reachable", static_cast<bool>(reachable[m])}});
  }
  return modules;
}

}  // namespace

int main(int argc, char** argv) {
  // Exits 2 on wrong usage, 1 when the song does not compile (after printing its diagnostics), and
  // 0 after printing the JSON.
  if (argc != 2) {
    std::cerr << "usage: instrument_fixture SONG.yaml\n";
    return 2;
  }
  songtool::Diagnostics diag(argv[1]);
  const auto song = songtool::compileSongFile(argv[1], diag);
  if (!song) {
    for (const auto& d : diag.all()) std::cerr << diag.format(d) << "\n";
    return 1;
  }
  json modules = json::array();
  json volumes = json::array();
  for (size_t t = 0; t < song->song.tracks.size(); ++t) {
    volumes.push_back(song->song.tracks[t].volume);
    modules.push_back(modulesJson(song->song.tracks[t].instrument,
                                  t < song->moduleNames.size() ? song->moduleNames[t]
                                                               : std::vector<std::string>{}));
  }
  // The whole object is written as one compact JSON line.
  std::cout << json{{"kinds", kindsJson()}, {"modules", modules}, {"volumes", volumes}}.dump() << "\n";
  return 0;
}

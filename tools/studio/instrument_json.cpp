/*
 * Builds the page's JSON for one instrument. Each Module, in stream order, gets one object per
 * parameter row of its kind, one entry per input of its kind through linkOf(), and its reach flag
 * from songtool::reachableModules(). trackInstrumentJson() only picks the track and its Module
 * names out of a compiled song, guarding both indexes.
 */
#include "tools/studio/instrument_json.h"

#include <algorithm>

#include "engine/modules/kinds.h"
#include "tools/songtool/module_reach.h"

namespace corv::studio {
namespace {

// The Module input j of `m` reads, or -1: a link of 0 (the root can never be an input) or one at
// or beyond the Module count is unconnected, as loading reads it.
int linkOf(const ModuleDesc& m, size_t j, size_t moduleCount) {
  const int x = m.links[j];
  // A negative link also becomes -1, because the cast turns it into a huge size: with 5 Modules,
  // links 3, 0, 7 and -2 give 3, -1, -1 and -1.
  return x == 0 || static_cast<size_t>(x) >= moduleCount ? -1 : x;
}

size_t inputCount(uint32_t kind) {
  const KindInfo* info = kindInfo(kind);
  // An unknown kind shows no inputs; a known kind shows at most MAX_INPUTS.
  return info == nullptr ? 0 : std::min<size_t>(info->inputs.size(), MAX_INPUTS);
}

}  // namespace

nlohmann::json instrumentJson(const InstrumentDesc& instrument,
                              const std::vector<std::string>& names) {
  const size_t n = instrument.modules.size();
  const std::vector<bool> reached = songtool::reachableModules(instrument);
  nlohmann::json modules = nlohmann::json::array();
  for (size_t i = 0; i < n; ++i) {
    const ModuleDesc& m = instrument.modules[i];
    const ParamSpec* rows = paramSpecs(m.kind);
    nlohmann::json params = nlohmann::json::array();
    for (int k = 0; k < paramCount(m.kind); ++k) {
      // A row that the Module does not store reads as a default ParamDesc.
      const ParamDesc p = static_cast<size_t>(k) < m.params.size() ? m.params[k] : ParamDesc{};
      const bool automatable = (rows[k].automatable & 0xFF) != 0;
      params.push_back({{"raw", p.raw},
                        {"key", automatable ? p.key : -1},
                        {"low", automatable ? p.low : 0},
                        {"high", automatable ? p.high : 0}});
    }
    nlohmann::json inputs = nlohmann::json::array();
    for (size_t j = 0; j < inputCount(m.kind); ++j) inputs.push_back(linkOf(m, j, n));
    modules.push_back({{"name", i < names.size() ? names[i] : std::string()},
                       {"kind", m.kind},
                       {"params", std::move(params)},
                       {"inputs", std::move(inputs)},
                       {"reachable", static_cast<bool>(reached[i])}});
  }
  return modules;
}

nlohmann::json trackInstrumentJson(const songtool::CompiledSong& song, size_t track) {
  if (track >= song.song.tracks.size()) return nlohmann::json::array();
  static const std::vector<std::string> none;
  // A track without names gets a shared empty list, so each of its Modules is named "".
  const auto& names = track < song.moduleNames.size() ? song.moduleNames[track] : none;
  return instrumentJson(song.song.tracks[track].instrument, names);
}

}  // namespace corv::studio

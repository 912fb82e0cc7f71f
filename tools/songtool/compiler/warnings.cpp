#include "tools/songtool/compiler/warnings.h"

#include <algorithm>
#include <string_view>

#include "engine/modules/kinds.h"
#include "engine/modules/filter.h"
#include "tools/songtool/compiler/suggestions.h"

namespace corv::songtool {
namespace {

// Automation key 8 is each voice's velocity, applied while the track renders; it needs no column.
constexpr int32_t VELOCITY_KEY = 8;

// Parameters whose default (raw 0) silences their module, so that leaving one unset is almost
// always a mistake. `input` >= 0: only while that input is connected (a Mixer's unused gain is
// harmless). Kept here until the kind descriptors carry the fact.
struct SilentDefault {
  uint32_t kind;
  std::string_view param;
  std::string_view value;  // the default, as the warning names it
  int input;
};
constexpr SilentDefault kSilentDefaults[] = {
    {KIND_FILTER, "cutoff", "0 Hz", -1}, {KIND_ENVELOPE, "time_scale", "0", -1},
    {KIND_DISTORTION, "gain", "0", -1},  {KIND_MIXER, "gain0", "0", 0},
    {KIND_MIXER, "gain1", "0", 1},       {KIND_MIXER, "gain2", "0", 2},
    {KIND_MIXER, "gain3", "0", 3},
};

// The source of one module, for positions and for what the author wrote.
struct ModuleView {
  const ModuleDesc& m;
  YAML::Node node;
  std::string label;  // "Filter 'lp' of track 'bass'"
  SourcePos pos() const { return posOf(node["name"] ? node["name"] : node); }
  bool writes(const char* section, std::string_view param) const {
    const YAML::Node s = node.IsMap() ? node[section] : YAML::Node();
    return s && s.IsMap() && s[std::string(param)];
  }
};

std::vector<bool> reachable(const InstrumentDesc& inst) {
  std::vector<bool> seen(inst.modules.size(), false);
  if (inst.modules.empty()) return seen;
  std::vector<size_t> todo = {0};
  seen[0] = true;
  while (!todo.empty()) {
    const ModuleDesc& m = inst.modules[todo.back()];
    todo.pop_back();
    for (uint8_t link : m.links) {
      if (link == 0 || link >= inst.modules.size() || seen[link]) continue;
      seen[link] = true;
      todo.push_back(link);
    }
  }
  return seen;
}

// The filter's default cutoff silences it only where it passes frequencies below the cutoff.
bool silencedBy(const SilentDefault& d, const ModuleDesc& m) {
  if (d.input >= 0) return m.links[d.input] != 0;
  if (d.kind == KIND_FILTER) return m.params[0].raw != FILTER_HIGH_PASS;
  return true;
}

void silentDefaults(CompileContext& cx, const ModuleView& v) {
  const KindInfo* info = kindInfo(v.m.kind);
  for (const SilentDefault& d : kSilentDefaults) {
    if (d.kind != v.m.kind || !silencedBy(d, v.m)) continue;
    for (size_t k = 0; k < info->params.size(); ++k) {
      if (info->params[k].name != d.param || v.m.params[k].raw != 0) continue;
      if (v.writes("params", d.param) || v.writes("automation", d.param)) continue;
      cx.diag.warning(v.pos(), v.label + " leaves " + std::string(d.param) +
                                   " unset: its default " + std::string(d.value) +
                                   " silences the " + info->name + "; give it a value (or write " +
                                   std::string(d.param) + ": " + std::string(d.value) +
                                   " if that is meant) to silence this");
    }
  }
}

void automationKeys(CompileContext& cx, const ModuleView& v, const TrackDesc& track) {
  const KindInfo* info = kindInfo(v.m.kind);
  for (size_t k = 0; k < info->params.size(); ++k) {
    if (!v.writes("automation", info->params[k].name)) continue;
    const int32_t key = v.m.params[k].key;
    const auto& keys = track.controlKeys;
    if (key == VELOCITY_KEY || (key >= 0 && key != NO_AUTOMATION_KEY &&
                                std::find(keys.begin(), keys.end(), key) != keys.end()))
      continue;
    const YAML::Node at = v.node["automation"][info->params[k].name];
    cx.warning(at["key"] ? at["key"] : at,
               "automation of " + std::string(info->name) + "." + info->params[k].name +
                   " uses key " + std::to_string(key) +
                   ", which no control column of the track carries, so nothing moves it; add " +
                   "the key to the track's controls or remove the automation to silence this");
  }
}

bool selectsTable(const SongDescription& song, int t) {
  for (const PatternDesc& p : song.patterns) {
    for (int c = 0; c < static_cast<int>(song.tracks[t].controlKeys.size()); ++c) {
      for (int r = 0; r < p.rowCount; ++r) {
        if (p.control(t, c, r).type == CONTROL_SELECT_TABLE) return true;
      }
    }
  }
  return false;
}

void checkTrack(CompileContext& cx, int t, const YAML::Node& node) {
  const TrackDesc& track = cx.out.song.tracks[t];
  const std::string trackName = quoted(cx.out.trackNames[t]);
  const InstrumentDesc& inst = track.instrument;
  if (track.noteColumns == 0 && !inst.modules.empty() && !selectsTable(cx.out.song, t)) {
    cx.warning(node["note_columns"] ? node["note_columns"] : node,
               "track " + trackName +
                   " has no note column, so no voice renders and its instrument never sounds "
                   "(a return or master track needs one too); set note_columns: 1 to silence "
                   "this");
  }
  const YAML::Node mods = node["instrument"] ? node["instrument"]["modules"] : YAML::Node();
  const std::vector<bool> seen = reachable(inst);
  for (size_t i = 0; i < inst.modules.size(); ++i) {
    const ModuleDesc& m = inst.modules[i];
    const YAML::Node mn = mods && mods.IsSequence() && i < mods.size() ? mods[i] : node;
    const KindInfo* info = kindInfo(m.kind);
    const std::string name = mn["name"] ? quoted(mn["name"].Scalar()) : std::to_string(i);
    const ModuleView v{m, mn,
                       (info != nullptr ? std::string(info->name) : "module") + " " + name +
                           " of track " + trackName};
    if (!seen[i]) {
      cx.diag.warning(v.pos(), v.label +
                                   " is not reachable from the Output (module 0), so it never "
                                   "plays; connect it to an input or remove it to silence this");
      continue;
    }
    if (info == nullptr) continue;
    automationKeys(cx, v, track);
    silentDefaults(cx, v);
  }
}

}  // namespace

void checkSong(CompileContext& cx) {
  for (size_t t = 0; t < cx.out.song.tracks.size() && t < cx.trackNodes.size(); ++t) {
    if (cx.trackNodes[t].IsMap()) checkTrack(cx, static_cast<int>(t), cx.trackNodes[t]);
  }
}

}  // namespace corv::songtool

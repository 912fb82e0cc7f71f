/*
 * Warns about settings of a compiled song that are legal but likely unintended, placing each
 * warning at the YAML the author wrote. checkSong passes each track with a map node to checkTrack,
 * which checks the track's note columns and then pairs each compiled module with its item in the
 * written module list. A module the Output does not reach gets one warning. A reachable module of
 * known kind has its automation keys and its unset parameters checked through a ModuleView, so
 * both checks can ask what was written rather than only what compiled.
 */
#include "tools/songtool/compiler/warnings.h"

#include <algorithm>
#include <string_view>

#include "engine/modules/kinds.h"
#include "tools/songtool/compiler/suggestions.h"
#include "tools/songtool/module_reach.h"
#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

// Automation key 8 is each voice's velocity, applied while the track renders; it needs no column.
constexpr int32_t VELOCITY_KEY = 8;

// The source of one module, for positions and for what the author wrote.
struct ModuleView {
  const ModuleDesc& m;
  YAML::Node node;
  std::string label;  // "Filter 'lp' of track 'bass'"
  SourcePos pos() const { return posOf(node["name"] ? node["name"] : node); }
  // True only when the module map's `section` is a map holding `param`, so a parameter written
  // explicitly as 0 counts as written, not as unset.
  bool writes(const char* section, std::string_view param) const {
    const YAML::Node s = node.IsMap() ? node[section] : YAML::Node();
    return s && s.IsMap() && s[std::string(param)];
  }
};

// Whether the descriptor's warning holds for this module: its input connected where it asks for
// one, its exception (a Filter's high-pass, which 0 Hz does not silence) not in force.
bool applies(const UnsetWarning& w, const ModuleDesc& m) {
  // A zero link means the required input is unconnected, so the warning does not apply.
  if (w.onlyIfConnected >= 0 && m.links[w.onlyIfConnected] == 0) return false;
  if (w.unlessParam >= 0) {
    const size_t k = static_cast<size_t>(w.unlessParam);
    const uint32_t raw = k < m.params.size() ? m.params[k].raw : 0;
    if (raw == static_cast<uint32_t>(w.unlessRaw)) return false;
  }
  return true;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) {
    // For three items, i=1 adds ", " and i=2, the last, adds " and "; an empty list gives an empty
    // string.
    if (i > 0) s += i + 1 == items.size() ? " and " : ", ";
    s += items[i];
  }
  return s;
}

// Parameters the song leaves unset whose default their descriptor warns about: one warning per
// kind of surprise, naming every parameter it concerns (an Envelope's three curves at once).
void unsetDefaults(CompileContext& cx, const ModuleView& v) {
  const KindInfo* info = kindInfo(v.m.kind);
  std::vector<const UnsetWarning*> done;
  for (const ParamInfo& first : info->params) {
    const UnsetWarning* w = first.unsetWarning;
    // Several parameters can share one descriptor. It is handled once, at its first parameter, and
    // marked done before the applies test so a descriptor that does not apply is not tried again.
    if (w == nullptr || std::find(done.begin(), done.end(), w) != done.end()) continue;
    done.push_back(w);
    if (!applies(*w, v.m)) continue;
    std::vector<std::string> names, written;
    std::string value;
    for (size_t k = 0; k < info->params.size(); ++k) {
      const ParamInfo& p = info->params[k];
      // Only this descriptor's parameters with compiled raw 0 qualify; a parameter beyond the
      // compiled list counts as 0.
      if (p.unsetWarning != w || (k < v.m.params.size() && v.m.params[k].raw != 0)) continue;
      if (v.writes("params", p.name) || v.writes("automation", p.name)) continue;
      // The message quotes the value text of the last qualifying parameter, or "raw 0" when
      // paramValueText gives none.
      value = paramValueText(0, p).value_or("raw 0");
      names.push_back(p.name);
      written.push_back(std::string(p.name) + ": " + value);
    }
    if (names.empty()) continue;
    const bool one = names.size() == 1;
    cx.diag.warning(v.pos(), v.label + " leaves " + listed(names) + " unset: " +
                                 (one ? "its" : "their") + " default " + value + " " + w->effect +
                                 "; give " + (one ? "it a value" : "them values") + " (or write " +
                                 listed(written) + " if that is meant) to silence this");
  }
}

void automationKeys(CompileContext& cx, const ModuleView& v, const TrackDesc& track) {
  const KindInfo* info = kindInfo(v.m.kind);
  for (size_t k = 0; k < info->params.size(); ++k) {
    if (!v.writes("automation", info->params[k].name)) continue;
    const int32_t key = v.m.params[k].key;
    const auto& keys = track.controlKeys;
    // Passes for the velocity key, or for a nonnegative key other than NO_AUTOMATION_KEY that is
    // among the track's controls; key 5 on a track with controls {3, 4} is warned.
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

// True when any row of any pattern selects a table in one of track t's control columns; this
// spares a track without note columns from the warning.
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
  const std::vector<bool> seen = reachableModules(inst);
  for (size_t i = 0; i < inst.modules.size(); ++i) {
    const ModuleDesc& m = inst.modules[i];
    // Uses the written item when the list is a sequence long enough to hold it, else the track
    // node, so every warning still has a place in the file.
    const YAML::Node mn = mods && mods.IsSequence() && i < mods.size() ? mods[i] : node;
    const KindInfo* info = kindInfo(m.kind);
    const std::string name = mn["name"] ? quoted(mn["name"].Scalar()) : std::to_string(i);
    const ModuleView v{m, mn,
                       (info != nullptr ? std::string(info->name) : "module") + " " + name +
                           " of track " + trackName};
    // An unreachable module gets only this warning; the continue skips its automation and
    // parameter checks.
    if (!seen[i]) {
      cx.diag.warning(v.pos(), v.label +
                                   " is not reachable from the Output (module 0), so it never "
                                   "plays; connect it to an input or remove it to silence this");
      continue;
    }
    // Both remaining checks need the kind's descriptor.
    if (info == nullptr) continue;
    automationKeys(cx, v, track);
    unsetDefaults(cx, v);
  }
}

}  // namespace

void checkSong(CompileContext& cx) {
  // Only indices present in both the compiled tracks and the written track nodes are checked, and
  // nodes that are not maps are skipped.
  for (size_t t = 0; t < cx.out.song.tracks.size() && t < cx.trackNodes.size(); ++t) {
    if (cx.trackNodes[t].IsMap()) checkTrack(cx, static_cast<int>(t), cx.trackNodes[t]);
  }
}

}  // namespace corv::songtool

/*
 * Compiles the tracks list into the song's TrackDesc entries. compileTracks first collects every
 * track's name, then sizes tracks, uncertainColumns and moduleNames to one entry per track, and
 * compiles the entries in order. Each instrument's modules take two passes: moduleHead reads names
 * and kinds, then moduleBodies fills in parameters and passes each body, with the full name map,
 * to compileModuleBody. Mistakes are reported through cx and compilation goes on, so one error
 * does not hide the next.
 */
#include "tools/songtool/compiler/tracks.h"

#include <cmath>

#include "engine/graph/instrument.h"
#include "engine/modules/routing.h"
#include "tools/songtool/cells.h"
#include "tools/songtool/compiler/modules.h"
#include "tools/songtool/compiler/suggestions.h"
#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

void trackNames(CompileContext& cx, const YAML::Node& n) {
  int index = 0;
  for (const auto& t : n) {
    // A track without a usable name keeps "#index", so trackNames holds exactly one entry per
    // track and its positions match the track indices.
    std::string nm = "#" + std::to_string(index);
    if (t.IsMap() && t["name"]) {
      if (auto given = cx.name(t["name"], "a track name")) {
        // emplace keeps the first track that holds a name. A later duplicate still puts the name
        // into trackNames, and its index goes into duplicateTracks.
        if (const auto [it, fresh] = cx.trackIndex.emplace(*given, index); !fresh) {
          cx.error(t["name"], "duplicate track name " + quoted(*given) + " (track " +
                                  std::to_string(it->second) + " has it already)");
          cx.duplicateTracks.push_back(index);
        }
        nm = *given;
      }
    } else if (t.IsMap()) {
      cx.missing(t, "name", "a track needs a 'name'");
    }
    cx.out.trackNames.push_back(nm);
    ++index;
  }
}

void controlKeys(CompileContext& cx, const YAML::Node& controls, TrackDesc& tr) {
  if (!controls.IsSequence()) {
    cx.error(controls, "controls must be a list of automation keys (0..254) or none");
    return;
  }
  // The excess is reported, but every key is still read so that later mistakes show too.
  if (controls.size() > static_cast<size_t>(MAX_CONTROL_COLUMNS)) {
    cx.error(controls, "too many control columns: " + std::to_string(controls.size()) +
                           " (at most " + std::to_string(MAX_CONTROL_COLUMNS) + ")");
  }
  for (const auto& key : controls) {
    // Every entry adds exactly one key, so the columns keep their positions: "none" and a rejected
    // key both become NO_AUTOMATION_KEY.
    if (key.IsScalar() && key.Scalar() == "none") {
      tr.controlKeys.push_back(NO_AUTOMATION_KEY);
    } else if (auto v = cx.integer(key, 0, 255, "a control key")) {
      tr.controlKeys.push_back(static_cast<uint8_t>(*v));
    } else {
      tr.controlKeys.push_back(NO_AUTOMATION_KEY);
    }
  }
}

// A byte 0..255 or a percentage of 255.
void volume(CompileContext& cx, const YAML::Node& vol, TrackDesc& tr) {
  const std::string text = vol.IsScalar() ? vol.Scalar() : "";
  // Non-scalars and text without a trailing '%' go to the byte check. As an example, "50%" gives
  // 0.5 × 255 = 127.5, which nearbyint rounds to 128 under the default rounding mode.
  if (text.empty() || text.back() != '%') {
    if (auto v = cx.integer(vol, 0, 255, "volume")) tr.volume = static_cast<uint8_t>(*v);
    return;
  }
  auto pct = parseQuantity(text, Unit::Plain);
  if (!pct || *pct < 0.0 || *pct > 1.0) {
    cx.error(vol, "volume " + quoted(text) + " must be a percentage 0%..100%");
  } else {
    tr.volume = static_cast<uint8_t>(std::nearbyint(*pct * 255.0));
  }
}

// A kind by its name in any case, as `songtool kinds` takes it (oscillator, OSCILLATOR).
const KindInfo* kindNamed(const std::string& name) {
  if (const KindInfo* exact = kindByName(name)) return exact;
  for (const KindInfo& k : allKinds()) {
    // editDistance compares without case, so distance 0 means the names are equal apart from case;
    // the length test only skips the computation.
    if (std::string_view(k.name).size() == name.size() && editDistance(k.name, name) == 0)
      return &k;
  }
  return nullptr;
}

// Pass 1 over one module entry: its name and kind, so that inputs may name any module.
ModuleSource moduleHead(CompileContext& cx, const YAML::Node& m, int index,
                        const std::string& trackName, ModuleNames& names) {
  ModuleSource src;
  // Even a rejected entry returns a source, so sources stays index-aligned with the written
  // modules. The node is kept so that pass 2 can compile the body and warn at its kind.
  src.node.reset(m);
  const std::string label = "module " + std::to_string(index) + " of track " + quoted(trackName);
  if (!cx.checkMap(m, label, {"name", "kind", "params", "automation", "inputs"})) return src;
  if (!m["name"]) {
    cx.missing(m, "name", label + " needs a 'name'");
  } else if (auto nm = cx.name(m["name"], "a module name")) {
    src.name = *nm;
    // names maps each name to its first index. A duplicate is reported but still becomes src.name.
    if (!names.emplace(*nm, index).second) {
      cx.error(m["name"],
               "duplicate module name " + quoted(*nm) + " in track " + quoted(trackName));
    }
  }
  const YAML::Node kind = m["kind"];
  if (!kind) {
    cx.missing(m, "kind", label + " needs a 'kind'");
  } else if (!kind.IsScalar()) {
    cx.error(kind, "kind must be a kind name or a code 512..767");
  } else if (const KindInfo* info = kindNamed(kind.Scalar())) {
    src.kind = info->code;
    src.kindOk = true;
  } else if (auto code = parseInteger(kind.Scalar(), FIRST_KIND_CODE, LAST_KIND_CODE)) {
    src.kind = static_cast<uint32_t>(*code);
    src.kindOk = true;
  } else {
    std::vector<std::string> kindNames;
    for (const KindInfo& k : allKinds()) kindNames.push_back(k.name);
    cx.error(kind, "unknown kind " + quoted(kind.Scalar()) + suggest(kind.Scalar(), kindNames));
  }
  return src;
}

// Pass 2: every module's parameters (unset automation keys off) and body.
void moduleBodies(CompileContext& cx, const std::vector<ModuleSource>& sources,
                  const ModuleNames& names, TrackDesc& track, const std::string& trackName) {
  track.instrument.modules.resize(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    ModuleDesc& m = track.instrument.modules[i];
    // A module with a bad kind still takes its slot, as KIND_OUTPUT, so module indices stay as
    // written. Its body is then skipped.
    m.kind = sources[i].kindOk ? sources[i].kind : KIND_OUTPUT;
    m.params.assign(paramCount(m.kind), ParamDesc{});
    for (size_t k = 0; k < m.params.size(); ++k) {
      // The low byte of automatable decides which parameters start with key -1.
      if ((paramSpecs(m.kind)[k].automatable & 0xFF) != 0) m.params[k].key = -1;
    }
    if (!sources[i].kindOk || !sources[i].node.IsMap()) continue;
    const std::string label =
        sources[i].name.empty() ? "module " + std::to_string(i) : quoted(sources[i].name);
    compileModuleBody(cx, sources[i], m, names,
                      "module " + label + " of track " + quoted(trackName));
  }
  // This is only a warning: a non-Output root still compiles.
  if (!sources.empty() && sources[0].kindOk && sources[0].kind != KIND_OUTPUT) {
    cx.warning(sources[0].node["kind"],
               "the root module of track " + quoted(trackName) +
                   " is not an Output: the track plays its output buffer as stereo frames");
  }
}

void instrument(CompileContext& cx, const YAML::Node& n, TrackDesc& track,
                const std::string& trackName) {
  const std::string where = "the instrument of track " + quoted(trackName);
  if (!cx.checkMap(n, where, {"format", "modules"})) return;
  if (auto f = n["format"]) {
    if (auto v = cx.integer(f, 0, 255, "format"))
      track.instrument.format = static_cast<uint8_t>(*v);
  }
  const YAML::Node mods = n["modules"];
  if (!mods || mods.IsNull()) return;
  if (!mods.IsSequence()) {
    cx.error(mods, "modules must be a list");
    return;
  }
  // The error points at the first surplus module, and every module is still compiled.
  if (mods.size() > static_cast<size_t>(MAX_MODULES)) {
    cx.error(mods[MAX_MODULES], "too many modules: " + std::to_string(mods.size()) + " (at most " +
                                    std::to_string(MAX_MODULES) + ")");
  }
  if (mods.size() > 0 && track.instrument.format != INSTRUMENT_FORMAT) {
    cx.error(n["format"], "format " + std::to_string(track.instrument.format) +
                              " is rejected by the loader for an instrument with modules (only 2)");
  }
  std::vector<ModuleSource> sources;
  ModuleNames names;
  for (const auto& m : mods) {
    sources.push_back(moduleHead(cx, m, static_cast<int>(sources.size()), trackName, names));
    // moduleNames.back() is this track's list because compileTracks appends one just before
    // calling track.
    cx.out.moduleNames.back().push_back(sources.back().name);
  }
  moduleBodies(cx, sources, names, track, trackName);
}

void track(CompileContext& cx, const YAML::Node& n, int index) {
  const std::string& trackName = cx.out.trackNames[index];
  const std::string where = "track " + quoted(trackName);
  // A mistake in the entry or its columns leaves the track's columns uncertain.
  const size_t errorsBefore = cx.diag.errorCount();
  if (!cx.checkMap(n, where, {"name", "note_columns", "controls", "volume", "instrument"})) {
    // The TrackDesc is left as it was default-constructed.
    cx.uncertainColumns[index] = true;
    return;
  }
  TrackDesc& tr = cx.out.song.tracks[index];
  if (auto nc = n["note_columns"]) {
    if (auto v = cx.integer(nc, 0, MAX_NOTE_COLUMNS, "note_columns"))
      tr.noteColumns = static_cast<uint8_t>(*v);
  }
  if (auto controls = n["controls"]) controlKeys(cx, controls, tr);
  // Only errors from the entry check, note_columns and controls mark the columns uncertain. Errors
  // in volume and instrument come after this test.
  if (cx.diag.errorCount() != errorsBefore) cx.uncertainColumns[index] = true;
  if (auto vol = n["volume"]) volume(cx, vol, tr);
  if (auto inst = n["instrument"]) instrument(cx, inst, tr, trackName);
}

}  // namespace

bool compileTracks(CompileContext& cx, const YAML::Node& n) {
  // A null node or an empty list also ends here.
  if (!n.IsSequence() || n.size() == 0) {
    cx.error(n, "tracks must be a list of 1.." + std::to_string(MAX_TRACKS) + " tracks");
    return false;
  }
  // Past a capacity the rest is still checked, so that one mistake does not hide the others.
  if (n.size() > static_cast<size_t>(MAX_TRACKS)) {
    cx.error(n[MAX_TRACKS], "too many tracks: " + std::to_string(n.size()) + " (at most " +
                                std::to_string(MAX_TRACKS) + ")");
  }
  // This must run before the loop, since track() reads cx.out.trackNames[index] for its messages.
  trackNames(cx, n);
  cx.out.song.tracks.resize(n.size());
  cx.uncertainColumns.assign(n.size(), false);
  int index = 0;
  for (const auto& t : n) {
    // trackNodes and moduleNames grow by one per track in order, so their positions match the
    // track indices.
    cx.trackNodes.push_back(t);
    cx.out.moduleNames.emplace_back();
    track(cx, t, index++);
  }
  return true;
}

}  // namespace corv::songtool

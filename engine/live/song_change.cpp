/*
 * Works out, off the rendering thread, what turning a running song into a new one takes, then
 * applies it to the Engine between Blocks. prepare() and parameter() make a TrackPlan for each new
 * track. A fresh track gets a whole new Instrument. A kept track gets a list of changed parameter
 * rows, plus the Modules built afresh in a scratch Instrument when their load-time build, or a
 * Sampler recording that reaches them, is affected. Rebuilt song data, lanes and output rings are
 * built only when needed. apply() swaps or moves all of this into the Engine, relinks the inputs
 * of rebuilt Modules, carries the last Block's track outputs to their new indexes and clamps the
 * position. Everything it displaces stays in the SongChange.
 */
#include "engine/live/song_change.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine/base/fp_mode.h"
#include "engine/graph/instrument.h"
#include "engine/graph/track_render.h"
#include "engine/load_budget.h"
#include "engine/modules/kinds.h"
#include "engine/sequencer/automation.h"
#include "engine/sequencer/sequencer.h"
#include "engine/sequencer/timing.h"
#include "engine/song/param_fields.h"
#include "engine/song/song_model.h"

namespace corv {

// origin is the current track continued, or -1. fresh means the whole instrument is used. links
// holds the new song's link bytes for every Module, so apply() can rewire inputs around the
// rebuilt Modules.
struct SongChange::TrackPlan {
  int origin = -1;
  bool fresh = false;
  std::vector<ParamChange> params;
  // Modules built afresh, by index; the links to set again once they are in place.
  std::vector<std::pair<int, std::unique_ptr<Module>>> rebuilt;
  std::vector<std::array<uint8_t, MAX_INPUTS>> links;
  Instrument instrument;  // a fresh track's
};

namespace {

// Reports the data faults of a build to the session's handler, naming the track.
class BuildFaultSink final : public DataFaultSink {
 public:
  // Keeps references to the handler and the Instrument, so it must not outlive the build;
  // buildInstrument detaches it before returning.
  BuildFaultSink(const DataFaultHandler& handler, int track, const Instrument& inst)
      : handler_(handler), track_(track), inst_(inst) {}
  // The Module's index comes from a pointer scan of the Instrument; a Module not found reports
  // index -1. With no handler, nothing is reported.
  void report(DataFaultKind kind, const Module& module) override {
    if (!handler_) return;
    int index = -1;
    for (size_t i = 0; i < inst_.modules.size(); ++i) {
      if (inst_.modules[i].get() == &module) index = static_cast<int>(i);
    }
    handler_(DataFault{kind, track_, index});
  }

 private:
  const DataFaultHandler& handler_;
  int track_;
  const Instrument& inst_;
};

// An Instrument built as loading builds it, with its pre-render faults reported for `track`.
Status buildInstrument(Instrument& inst, const TrackDesc& desc, int track,
                       const DataFaultHandler& faults) {
  ScopedEngineRounding rounding;
  BuildFaultSink sink(faults, track, inst);
  // The sink lives on this stack frame, so the Instrument points at it only for the duration of
  // the load.
  inst.faults = &sink;
  const Status built = loadInstrument(inst, desc.instrument, desc.noteColumns);
  inst.faults = nullptr;
  // An error reads, for example, "track 3: " followed by the load's message.
  return built.prefixed("track " + std::to_string(track) + ": ");
}

// A row beyond the stored params reads as a default ParamDesc, so a shorter list compares equal to
// one holding defaults.
ParamDesc paramOf(const ModuleDesc& m, int k) {
  return static_cast<size_t>(k) < m.params.size() ? m.params[k] : ParamDesc{};
}

// Whether row k holds the same value in both (the automation slot only where the row has one,
// as loading reads it only there).
bool sameParam(const ModuleDesc& a, const ModuleDesc& b, int k) {
  const ParamDesc x = paramOf(a, k), y = paramOf(b, k);
  if (x.raw != y.raw) return false;
  // For a row that is not automatable, only the raw value matters; key, low and high are ignored.
  if (!isAutomatable(paramSpecs(a.kind)[k])) return true;
  return x.key == y.key && x.low == y.low && x.high == y.high;
}

// An unknown kind, or a row past the kind's table, never forces a rebuild.
bool rebuildsOnChange(uint32_t kind, int k) {
  const KindInfo* info = kindInfo(kind);
  return info != nullptr && static_cast<size_t>(k) < info->params.size() &&
         info->params[k].onChange == OnChange::Rebuild;
}

// Compares only the format, the Module count, each kind and the link bytes; parameter values are
// left to planKeptTrack.
bool sameGraph(const InstrumentDesc& a, const InstrumentDesc& b) {
  if (a.format != b.format || a.modules.size() != b.modules.size()) return false;
  for (size_t i = 0; i < a.modules.size(); ++i) {
    if (a.modules[i].kind != b.modules[i].kind) return false;
    if (std::memcmp(a.modules[i].links, b.modules[i].links, sizeof a.modules[i].links) != 0)
      return false;
  }
  return true;
}

// Everything the song data (header, order list, patterns, step tables) and the lanes are built
// from.
bool sameSongData(const SongDescription& a, const SongDescription& b) {
  // For tracks, only the note column count and the number of control keys are compared here.
  if (a.ticksPerRow != b.ticksPerRow || a.rowsPerBeat != b.rowsPerBeat ||
      a.masterTrack != b.masterTrack || a.orderList != b.orderList ||
      a.tracks.size() != b.tracks.size() || a.patterns.size() != b.patterns.size() ||
      a.tables.size() != b.tables.size()) {
    return false;
  }
  for (size_t t = 0; t < a.tracks.size(); ++t) {
    if (a.tracks[t].noteColumns != b.tracks[t].noteColumns ||
        a.tracks[t].controlKeys.size() != b.tracks[t].controlKeys.size()) {
      return false;
    }
  }
  for (size_t p = 0; p < a.patterns.size(); ++p) {
    const PatternDesc &x = a.patterns[p], &y = b.patterns[p];
    if (x.rowCount != y.rowCount || x.notes != y.notes || x.controls != y.controls) return false;
  }
  for (size_t i = 0; i < a.tables.size(); ++i) {
    const ArpTableDesc &x = a.tables[i], &y = b.tables[i];
    if (x.stepCount != y.stepCount || x.voiceRows != y.voiceRows ||
        x.stepsPerBeat != y.stepsPerBeat)
      return false;
    // Only the voiceRows × stepCount steps are compared.
    for (int l = 0; l < x.voiceRows; ++l) {
      for (int s = 0; s < x.stepCount; ++s) {
        const ArpStep u = x.step(l, s), v = y.step(l, s);
        if (u.heldIndex != v.heldIndex || u.semitone != v.semitone || u.octave != v.octave)
          return false;
      }
    }
  }
  return true;
}

// The Modules a pre-render (a Sampler's) evaluates: everything reachable from its recorded input.
std::vector<bool> recordedBy(const InstrumentDesc& inst, size_t sampler) {
  // Depth-first walk from the Sampler's first input. A link of 0 or out of range is no input, so
  // Module 0 is never marked. The Sampler itself is marked only if a path leads back to it.
  std::vector<bool> seen(inst.modules.size(), false);
  std::vector<size_t> todo;
  auto visit = [&](uint8_t link) {
    if (link == 0 || link >= inst.modules.size() || seen[link]) return;
    seen[link] = true;
    todo.push_back(link);
  };
  visit(inst.modules[sampler].links[0]);
  while (!todo.empty()) {
    const ModuleDesc& m = inst.modules[todo.back()];
    todo.pop_back();
    for (uint8_t link : m.links) visit(link);
  }
  return seen;
}

// The Modules to build afresh when the Modules in `changed` changed: those whose change reaches a
// load-time build, and every Sampler whose recording evaluates a changed Module.
std::vector<int> modulesToRebuild(const InstrumentDesc& inst, const std::vector<bool>& changed,
                                  const std::vector<bool>& rebuild) {
  // Starts from the Modules whose own change needs a rebuild. For example, if Sampler 4 records
  // input 2, which reads Module 1, then a change to Module 1 marks 4.
  std::vector<bool> out = rebuild;
  for (size_t s = 0; s < inst.modules.size(); ++s) {
    const KindInfo* info = kindInfo(inst.modules[s].kind);
    if (info == nullptr || info->prerender == nullptr) continue;
    if (changed[s]) out[s] = true;
    const std::vector<bool> recorded = recordedBy(inst, s);
    for (size_t i = 0; i < inst.modules.size(); ++i) {
      if (recorded[i] && changed[i]) out[s] = true;
    }
  }
  std::vector<int> indexes;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i]) indexes.push_back(static_cast<int>(i));
  }
  return indexes;
}

ZeroedFloats zeroedFloats(size_t count) {
  // Zeroed memory makes the rings of new tracks read as silence. The bad_alloc is turned into
  // OutOfMemory by the caller's catch.
  ZeroedFloats p(static_cast<float*>(std::calloc(count, sizeof(float))));
  if (!p && count > 0) throw std::bad_alloc();
  return p;
}

}  // namespace

SongChange::SongChange() = default;
SongChange::~SongChange() = default;

// The plan of a kept track whose graph is the same: its changed parameters, and the Modules that
// must be built afresh (in a scratch Instrument, whose other Modules are dropped).
static Status planKeptTrack(SongChange::TrackReport& report, std::vector<ParamChange>& params,
                            std::vector<std::pair<int, std::unique_ptr<Module>>>& rebuilt,
                            std::vector<std::array<uint8_t, MAX_INPUTS>>& links,
                            const TrackDesc& before, const TrackDesc& after, int track,
                            const DataFaultHandler& faults) {
  // Both descriptions have the same graph, so Module index i means the same Module in before and
  // after.
  const auto& modules = after.instrument.modules;
  std::vector<bool> changed(modules.size(), false), rebuild(modules.size(), false);
  std::vector<ParamChange> candidates;
  for (size_t i = 0; i < modules.size(); ++i) {
    for (int k = 0; k < paramCount(modules[i].kind); ++k) {
      if (sameParam(before.instrument.modules[i], modules[i], k)) continue;
      changed[i] = true;
      if (rebuildsOnChange(modules[i].kind, k)) rebuild[i] = true;
      candidates.push_back(ParamChange{static_cast<int>(i), k, paramOf(modules[i], k)});
      // Counts rows, so a Module with three changed rows adds 3.
      ++report.changedParameters;
    }
  }
  const std::vector<int> fresh = modulesToRebuild(after.instrument, changed, rebuild);
  // A Module built afresh already holds its new values, so its row changes are not set again.
  for (const ParamChange& c : candidates) {
    if (std::find(fresh.begin(), fresh.end(), c.module) == fresh.end()) params.push_back(c);
  }
  // With nothing to rebuild, the fate stays Kept and links stays empty.
  if (fresh.empty()) return {};
  // The whole Instrument is built so each taken Module comes with its load-time build; the Modules
  // not taken are freed with scratch.
  Instrument scratch;
  if (Status built = buildInstrument(scratch, after, track, faults); !built.ok()) return built;
  for (int i : fresh) {
    rebuilt.emplace_back(i, std::move(scratch.modules[i]));
    report.rebuiltModules.push_back(i);
  }
  // Links are recorded for every Module, because neighbours of a rebuilt Module must point at the
  // new object.
  for (const ModuleDesc& m : modules) {
    std::array<uint8_t, MAX_INPUTS> l{};
    std::copy(std::begin(m.links), std::end(m.links), l.begin());
    links.push_back(l);
  }
  report.fate = SongChange::TrackFate::Rebuilt;
  return {};
}

Result<std::unique_ptr<SongChange>> SongChange::prepare(const SongDescription& current,
                                                        const SongDescription& next,
                                                        std::span<const int> origins,
                                                        const LoadBudget& budget,
                                                        const DataFaultHandler& faults) try {
  const int count = static_cast<int>(next.tracks.size());
  const int before = static_cast<int>(current.tracks.size());
  std::vector<int> from(count);
  // With no origins, tracks match by index. For example, 3 tracks becoming 5 gives from = {0, 1,
  // 2, -1, -1}.
  for (int t = 0; t < count; ++t) {
    from[t] = origins.empty() ? (t < before ? t : -1) : origins[t];
  }
  if (!origins.empty() && static_cast<int>(origins.size()) != count) {
    return Status::invalid("the track origins name " + std::to_string(origins.size()) +
                           " tracks; the new song has " + std::to_string(count));
  }
  // Each track of the playing song may be continued by at most one new track.
  std::vector<bool> taken(before, false);
  for (int t = 0; t < count; ++t) {
    if (from[t] < -1 || from[t] >= before) {
      return Status::invalid("track " + std::to_string(t) + " continues track " +
                             std::to_string(from[t]) + ", which the playing song does not have");
    }
    if (from[t] >= 0 && taken[from[t]]) {
      return Status::invalid("two tracks continue track " + std::to_string(from[t]));
    }
    if (from[t] >= 0) taken[from[t]] = true;
  }
  // The budget is checked before any Instrument is built.
  if (Status fits = checkLoadBudget(next, budget); !fits.ok()) return fits;
  // Settings, song data and lanes are computed as loading computes them.
  ScopedEngineRounding rounding;

  std::unique_ptr<SongChange> change(new SongChange());
  SongChange& c = *change;
  c.trackCount_ = count;
  // Stays true only when the count is the same and every track maps to itself. A new track (origin
  // -1) also clears it.
  c.identity_ = count == before;
  c.plans_.resize(count);
  c.report_.resize(count);
  // Holds MAX_TRACKS entries; apply() copies from it per track.
  c.settings_ = std::make_unique<Track[]>(MAX_TRACKS);
  for (int t = 0; t < count; ++t) {
    buildTrackSettings(next.tracks[t], c.settings_[t]);
    TrackPlan& plan = c.plans_[t];
    TrackReport& report = c.report_[t];
    plan.origin = report.origin = from[t];
    if (from[t] != t) c.identity_ = false;
    const TrackDesc* old = from[t] >= 0 ? &current.tracks[from[t]] : nullptr;
    // A track starts fresh when it has no origin, its note column count changed, or its graph
    // differs.
    if (old == nullptr || old->noteColumns != next.tracks[t].noteColumns ||
        !sameGraph(old->instrument, next.tracks[t].instrument)) {
      plan.fresh = true;
      report.fate = TrackFate::Fresh;
      if (Status built = buildInstrument(plan.instrument, next.tracks[t], t, faults); !built.ok())
        return built;
      continue;
    }
    if (Status planned = planKeptTrack(report, plan.params, plan.rebuilt, plan.links, *old,
                                       next.tracks[t], t, faults);
        !planned.ok())
      return planned;
  }

  // When set, apply() recomputes each kept track's tempo and the sequencer's ticks per row.
  c.tempoChanged_ =
      current.ticksPerRow != next.ticksPerRow || current.rowsPerBeat != next.rowsPerBeat;
  c.ticksPerRow_ = next.ticksPerRow;
  // Left null when nothing the song data or lanes are built from differs; apply() then keeps the
  // Engine's own.
  if (!sameSongData(current, next)) {
    c.song_ = std::make_unique<SongData>();
    // The Track array this build fills is a scratch one and is dropped; track settings come from
    // settings_.
    std::unique_ptr<Track[]> scratch = std::make_unique<Track[]>(MAX_TRACKS);
    buildSongModel(next, *c.song_, scratch.get());
    c.lanes_ = std::make_unique<AutomationLanes>();
    buildAutomation(*c.song_, *c.lanes_);
  }
  // New rings only when indexes move: count × MIX_RING_BLOCKS slots, zeroed, which apply() fills
  // for continued tracks.
  if (!c.identity_) {
    const size_t slots = static_cast<size_t>(count) * MIX_RING_BLOCKS;
    c.mixes_ = zeroedFloats(slots * BLOCK_SAMPLES);
    c.sends_ = zeroedFloats(slots * SEND_BUSES * BLOCK_FRAMES);
    c.sendMasks_.assign(slots, 0);
  }
  // What apply() displaces is kept here; room for it now, so that apply() never allocates.
  c.replacedInstruments_.reserve(before);
  size_t rebuilt = 0;
  for (const TrackPlan& plan : c.plans_) rebuilt += plan.rebuilt.size();
  c.replacedModules_.reserve(rebuilt);
  return change;
} catch (const std::bad_alloc&) {
  return Status::outOfMemory("not enough memory to take the new song");
}

// Plans with every track at its own index and no song data, lanes or settings. Only the named
// track is diffed: a copy of it with `before` written back at the row stands in for the old
// description.
Result<std::unique_ptr<SongChange>> SongChange::parameter(const SongDescription& song, int track,
                                                          int module, int row,
                                                          const ParamDesc& before,
                                                          const DataFaultHandler& faults) try {
  ScopedEngineRounding rounding;
  std::unique_ptr<SongChange> change(new SongChange());
  SongChange& c = *change;
  c.trackCount_ = static_cast<int>(song.tracks.size());
  c.ticksPerRow_ = song.ticksPerRow;
  c.plans_.resize(c.trackCount_);
  c.report_.resize(c.trackCount_);
  for (int t = 0; t < c.trackCount_; ++t) c.plans_[t].origin = c.report_[t].origin = t;
  c.replacedInstruments_.reserve(c.trackCount_);
  TrackDesc old = song.tracks[track];
  ModuleDesc& m = old.instrument.modules[module];
  // The params list may be shorter than the row; the values it lacks read as defaults in paramOf.
  if (m.params.size() <= static_cast<size_t>(row)) m.params.resize(row + 1);
  m.params[row] = before;
  TrackPlan& plan = c.plans_[track];
  if (Status planned = planKeptTrack(c.report_[track], plan.params, plan.rebuilt, plan.links, old,
                                     song.tracks[track], track, faults);
      !planned.ok())
    return planned;
  c.replacedModules_.reserve(plan.rebuilt.size());
  return change;
} catch (const std::bad_alloc&) {
  return Status::outOfMemory("not enough memory to take the parameter");
}

void SongChange::apply(Engine& e) {
  // Read before the song data is swapped, since the swap replaces the header.
  const int before = e.song.song.trackCount;
  // With no Block rendered yet this is -1, and the ring copy below does nothing.
  const int32_t previous = e.blocksDone - 1;  // the Block whose outputs the next Block reads
  if (song_) std::swap(e.song, *song_);       // the old data is freed with this change
  if (lanes_) std::swap(e.sequencer.lanes, *lanes_);
  const Song& header = e.song.song;

  // Tracks and Instruments move to their new index; what no track continues is kept here.
  Track tracks[MAX_TRACKS];
  Instrument instruments[MAX_TRACKS];
  std::vector<bool> continued(before, false);
  uint32_t muted = 0;
  for (int t = 0; t < trackCount_; ++t) {
    TrackPlan& plan = plans_[t];
    // A fresh track takes its settings from the new header and starts unmuted.
    if (plan.fresh) {
      instruments[t] = std::move(plan.instrument);
      tracks[t] = settings_[t];
      initTrack(tracks[t], header);
      continue;
    }
    const int o = plan.origin;
    continued[o] = true;
    instruments[t] = std::move(e.instruments[o]);
    tracks[t] = e.tracks[o];
    // The mute bit follows the track to its new index.
    if (e.mix.mutedTracks >> o & 1u) muted |= 1u << t;
    // Null only for a parameter() change, which leaves the track's settings as they are.
    if (settings_) {
      Track& s = settings_[t];
      tracks[t].noteColumns = s.noteColumns;
      tracks[t].controlColumns = s.controlColumns;
      std::copy(std::begin(s.controlKeys), std::end(s.controlKeys), tracks[t].controlKeys);
      tracks[t].volume = s.volume;
    }
    if (tempoChanged_) tracks[t].tempo = songTempo(header);
    Instrument& inst = instruments[t];
    for (const ParamChange& p : plan.params) setParameter(*inst.modules[p.module], p.row, p.value);
    for (auto& [index, module] : plan.rebuilt) {
      // The old Module ends up in replacedModules_, whose capacity prepare() or parameter()
      // reserved.
      std::swap(inst.modules[index], module);  // the old Module is freed with this change
      replacedModules_.push_back(std::move(module));
      // Its stamp must not match an evaluation to come; the Instrument's next one is higher.
      inst.modules[index]->stamp = inst.stamp;
    }
    if (!plan.rebuilt.empty()) {
      // Every input is rewired from the link bytes; 0 or an index past the Modules leaves the
      // input empty.
      for (size_t i = 0; i < inst.modules.size(); ++i) {
        for (int j = 0; j < MAX_INPUTS; ++j) {
          const int x = plan.links[i][j];
          inst.modules[i]->inputs[j] = (x == 0 || x >= inst.moduleCount) ? nullptr
                                                                          : inst.modules[x].get();
        }
      }
    }
  }
  // Instruments no new track continues are moved out so they are freed with the change.
  for (int o = 0; o < before; ++o) {
    if (!continued[o]) replacedInstruments_.push_back(std::move(e.instruments[o]));
  }
  // Slots past both counts are untouched. Slots between the new and old counts are reset. Every
  // slot gets its Engine fault sink back.
  for (int t = 0; t < MAX_TRACKS; ++t) {
    if (t < trackCount_) {
      e.instruments[t] = std::move(instruments[t]);
      e.tracks[t] = tracks[t];
    } else if (t < before) {
      e.tracks[t] = Track{};
      e.instruments[t] = Instrument{};
    }
    e.instruments[t].faults = &e.faultSinks[t];
  }

  if (!identity_) {
    // Only the last Block's outputs are read again (by the next Block's readers): they move with
    // their track; a new track has none.
    MixState& mix = e.mix;
    // Only the previous Block's slot is copied. For example, track 2 continuing old track 0 gets
    // old track 0's mix, sends and send mask for that Block, while other ring slots stay zero.
    for (int t = 0; t < trackCount_ && previous >= 0; ++t) {
      const int o = plans_[t].origin;
      if (plans_[t].fresh || o < 0) continue;
      const size_t from = MixState::slot(o, previous), to = MixState::slot(t, previous);
      std::memcpy(mixes_.get() + to * BLOCK_SAMPLES, mix.mixes.get() + from * BLOCK_SAMPLES,
                  sizeof(float) * BLOCK_SAMPLES);
      for (int bus = 0; bus < SEND_BUSES; ++bus) {
        std::memcpy(sends_.get() + MixState::sendSlot(t, bus, previous) * BLOCK_FRAMES,
                    mix.trackSends(o, bus, previous), sizeof(float) * BLOCK_FRAMES);
      }
      sendMasks_[to] = mix.sendMask(o, previous);
    }
    // The Engine takes the new rings, and the old ones are freed with the change.
    std::swap(mix.mixes, mixes_);
    std::swap(mix.sends, sends_);
    std::swap(mix.sendMasks, sendMasks_);
    mix.mutedTracks = muted;
  }
  // Routes are refreshed after tracks, instruments and rings have all moved.
  refreshRoutes(e.renderView());

  // The position stays at its order position and row, clamped into the new song.
  SequencerPosition& pos = e.sequencer.position;
  if (tempoChanged_) e.sequencer.ticksPerRow = ticksPerRow_;
  // For example, order position 7 in an order list now 5 long becomes 4; an empty list gives 0.
  if (pos.orderPos >= header.orderLength) pos.orderPos = std::max(header.orderLength - 1, 0);
  const int32_t rows = e.song.patternAt(pos.orderPos).rowCount;
  if (pos.row >= rows) pos.row = std::max(rows - 1, 0);
  // The tick is clamped against ticks per row, which may just have changed.
  if (pos.tick >= e.sequencer.ticksPerRow) pos.tick = std::max(e.sequencer.ticksPerRow - 1, 0);
}

}  // namespace corv

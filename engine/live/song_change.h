// A change of the song that a running Engine takes between two Blocks while keeping everything the
// change allows: the voices, delay lines, reverbs and envelopes of every track whose instrument
// graph stayed the same go on, a Module whose load-time build depends on a changed parameter is
// built afresh alone, and only a track whose graph (or note column count) changed starts fresh.
// What is kept, and why, is stated in docs/architecture.md ("A live session").
//
// Threading: prepare() does every allocation and every build (wavetables, Sampler pre-renders,
// new Instruments) on the calling thread, never touching the Engine; apply() runs on the thread
// that renders, between two renderBlocks calls, and only moves and copies. What apply() replaces
// is kept in the SongChange, so it is freed by whoever destroys it, not by the rendering thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/status.h"
#include "engine/engine.h"
#include "engine/song/song_description.h"

namespace corv {

// One parameter row of one Module set to the stream value it has in the new song.
struct ParamChange {
  int module = 0;
  int row = 0;
  ParamDesc value;
};

class SongChange {
 public:
  // Works out what turning the running song `current` into `next` takes. `origins[t]` is the
  // track of `current` that track t of `next` continues (-1: a new track); empty: tracks by index.
  // `faults` receives a data fault met by a Sampler pre-render of the builds (track, Module).
  // Fails when `next` needs more than `budget`, an origin is not a track of `current` or an
  // allocation fails (OutOfMemory).
  static Result<std::unique_ptr<SongChange>> prepare(const SongDescription& current,
                                                     const SongDescription& next,
                                                     std::span<const int> origins,
                                                     const LoadBudget& budget,
                                                     const DataFaultHandler& faults);

  // The quick form for one control moved while the song plays: `song` is the running song with
  // row `row` of Module `module` of `track` changed, which held `before` until now. Fails only
  // when the Module's rebuild cannot allocate.
  static Result<std::unique_ptr<SongChange>> parameter(const SongDescription& song, int track,
                                                       int module, int row, const ParamDesc& before,
                                                       const DataFaultHandler& faults);

  // Takes the change into `e` between Blocks. The position stays at its order position and row,
  // clamped into the new order list and pattern.
  void apply(Engine& e);

  // What the change does to each track, for tests and reports.
  enum class TrackFate { Kept, Rebuilt, Fresh };
  struct TrackReport {
    TrackFate fate = TrackFate::Kept;
    int origin = -1;
    std::vector<int> rebuiltModules;  // Modules built afresh in a kept track
    int changedParameters = 0;
  };
  const std::vector<TrackReport>& report() const { return report_; }

  ~SongChange();

 private:
  struct TrackPlan;
  SongChange();

  int trackCount_ = 0;
  bool identity_ = true;  // every track keeps its index, and the count stays
  std::unique_ptr<SongData> song_;           // null: the song data stays
  std::unique_ptr<AutomationLanes> lanes_;   // null: the lanes stay
  std::unique_ptr<Track[]> settings_;        // the new tracks' settings (MAX_TRACKS)
  std::vector<TrackPlan> plans_;
  bool tempoChanged_ = false;  // the header's ticks per row or rows per beat changed
  int32_t ticksPerRow_ = 0;
  ZeroedFloats mixes_, sends_;  // the output rings for a new track count or order
  std::vector<uint8_t> sendMasks_;
  std::vector<std::unique_ptr<Module>> replacedModules_;
  std::vector<Instrument> replacedInstruments_;
  std::vector<TrackReport> report_;
};

}  // namespace corv

// The Engine: everything one song stream builds, as one object made of the subsystems' own state:
// the song as loaded (never changed afterwards), the tracks and their Instruments, the sequencer's
// state, the mix and bus state, and the worker pool. Tests and tools may create as many as they
// like; only the SawTables and the Sampler pre-render stamp counter are process-wide.
// Threading: the render thread drives the Block pipeline (engine/block_pipeline.h); while it runs,
// the render thread and the awake workers each render the tracks the Block scheduler hands them;
// nothing else touches engine state while rendering.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "engine/base/status.h"
#include "engine/graph/instrument.h"
#include "engine/graph/mix_state.h"
#include "engine/graph/worker_pool.h"
#include "engine/load_budget.h"
#include "engine/sequencer/sequencer_state.h"
#include "engine/song/song.h"
#include "engine/song/song_description.h"

namespace corv {

// A data fault met while loading or rendering: what it is, and the track and Module (by index)
// that met it.
struct DataFault {
  DataFaultKind kind = DataFaultKind::BadMathOperation;
  int track = -1;
  int module = -1;
};
// Called on the thread that met the fault (a worker, the render or the loading thread), possibly
// on several at once. The programs end the process here; a live session records the fault.
using DataFaultHandler = std::function<void(const DataFault&)>;

struct Engine;

// The sink the Modules of one track report to: it names the Module and calls the engine's handler.
class TrackFaultSink final : public DataFaultSink {
 public:
  void attach(const Engine* engine, int track) {
    engine_ = engine;
    track_ = track;
  }
  void report(DataFaultKind kind, const Module& module) override;

 private:
  const Engine* engine_ = nullptr;
  int track_ = -1;
};

struct LoadOptions {
  int workerCount = WORKER_COUNT;
  // Threads rendering at once, the calling thread included (at most workerCount + 1); 0: one per
  // processor core. Workers beyond it sleep: more threads than cores only wait for each other.
  int awakeThreads = 0;
  // false: parse and build the model only (no Module initialisation, no pre-render, no workers).
  bool prepareModules = true;
  // A stream that needs more is refused (loadSong's error) before anything is allocated.
  LoadBudget budget;
  // What a data fault does; none: the faulty Module is silent and nothing else happens.
  DataFaultHandler onDataFault;
};

struct Engine {
  Engine() = default;
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  SongData song;                       // the song layer's: read-only once loaded
  Track tracks[MAX_TRACKS];            // settings, and the voice state the sequencer writes
  Instrument instruments[MAX_TRACKS];  // the graph's
  SequencerState sequencer;            // position, ticks per row, automation lanes
  MixState mix;                        // SendBus, TrackMix, MixBlock, MasterInput, FinalOutput
  std::unique_ptr<WorkerPool> workers;
  int awakeThreads = 1;    // rendering threads, the calling thread included
  int32_t blocksDone = 0;  // output Blocks finished
  DataFaultHandler onDataFault;
  TrackFaultSink faultSinks[MAX_TRACKS];  // instruments[t].faults points at faultSinks[t]

  SequencerView sequencerView() { return {song, sequencer, tracks, instruments}; }
  RenderView renderView() { return {song, tracks, instruments, mix}; }
};

// Decodes the stream and builds a ready Engine: instruments loaded and initialised, Samplers
// pre-rendered, automation built, workers started, tracks initialised. The error is the decoder's
// (InvalidData or BadFormat, at a byte offset), the loading budget's refusal (InvalidData, naming
// the track and Module) or an allocation that failed (OutOfMemory); nothing is left built.
Result<std::unique_ptr<Engine>> loadSong(std::span<const uint8_t> stream,
                                         const LoadOptions& options = {});

// Builds an Engine from an already decoded song (encoded and decoded again first, so that it gets
// the stream's checks); errors as loadSong's.
Result<std::unique_ptr<Engine>> buildEngine(const SongDescription& song,
                                            const LoadOptions& options = {});

}  // namespace corv

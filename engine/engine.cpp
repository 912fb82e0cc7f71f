#include "engine/engine.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/graph/track_render.h"
#include "engine/modules/kinds.h"
#include "engine/sequencer/automation.h"
#include "engine/sequencer/sequencer.h"
#include "engine/song/song_model.h"
#include "engine/song/stream_codec.h"

namespace corv {
namespace {

int awakeThreads(const LoadOptions& options) {
  if (options.awakeThreads > 0) return options.awakeThreads;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 2;
}

// Heavier loads first, so that no thread starts one late (a Sampler's pre-render, a PadWavetable's
// spectrum and transform): the kinds' load weights.
int loadWeight(const InstrumentDesc& inst) {
  int weight = 0;
  for (const ModuleDesc& m : inst.modules) {
    if (const KindInfo* info = kindInfo(m.kind)) weight += info->loadWeight;
  }
  return weight;
}

// Loads every track's Instrument, on the pool's awake threads when there is a pool. A track's
// loading touches only its own Instrument (the SawTables are built once, thread-safely, and
// Sampler stamps come from an atomic counter and are only compared for equality), so the order
// changes no byte. The kind initialisations size their per-voice buffers for the note columns.
// The error of the first failing track in track order, whatever thread met it first.
Status loadInstruments(Engine& e, const SongDescription& d, bool prepare) {
  const size_t count = d.tracks.size();
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return loadWeight(d.tracks[a].instrument) > loadWeight(d.tracks[b].instrument);
  });
  std::vector<Status> failures(count);
  std::atomic<size_t> next{0};
  auto loadAll = [&] {
    ScopedEngineRounding rounding;
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      const size_t t = order[i];
      failures[t] =
          loadInstrument(e.instruments[t], d.tracks[t].instrument, e.tracks[t].noteColumns, prepare)
              .prefixed("track " + std::to_string(t) + ": ");
    }
  };
  if (e.workers) {
    e.workers->run(e.awakeThreads - 1, loadAll);
  } else {
    loadAll();
  }
  for (const Status& failure : failures) {
    if (!failure.ok()) return failure;
  }
  return {};
}

// Builds the Engine from a decoded song, whose counts the decoder has already checked.
Result<std::unique_ptr<Engine>> buildDecoded(const SongDescription& d, const LoadOptions& options) {
  if (Status budget = checkLoadBudget(d, options.budget); !budget.ok()) return budget;
  initSignalBuffers();
  auto e = std::make_unique<Engine>();
  e->onDataFault = options.onDataFault;
  for (int t = 0; t < MAX_TRACKS; ++t) {
    e->faultSinks[t].attach(e.get(), t);
    e->instruments[t].faults = &e->faultSinks[t];
  }
  buildSongModel(d, e->song, e->tracks);
  e->sequencer.ticksPerRow = e->song.song.ticksPerRow;

  if (options.prepareModules) {
    e->workers = std::make_unique<WorkerPool>(options.workerCount);
    e->awakeThreads = std::min(awakeThreads(options), e->workers->count() + 1);
  }
  if (Status loaded = loadInstruments(*e, d, options.prepareModules); !loaded.ok()) return loaded;

  // One row more than the song has: the lanes' final fill writes the row after the last.
  AutomationLanes& lanes = e->sequencer.lanes;
  int32_t totalRows = 0;
  for (uint8_t p : d.orderList) totalRows += d.patterns[p].rowCount;
  lanes.rows = totalRows + 1;
  lanes.segments.assign(static_cast<size_t>(lanes.rows) * MAX_TRACKS * MAX_CONTROL_COLUMNS,
                        AutomationSegment{});

  if (options.prepareModules) {
    buildAutomation(e->song, lanes);
    prepareMix(e->renderView());
    initTracks(e->sequencerView());
  }
  return e;
}

// Decodes (a failure is the decoder's Status) and builds; an allocation that fails anywhere in
// between (the Engine's records, the lanes, the mix ring) is an error like the others.
Result<std::unique_ptr<Engine>> decodeAndBuild(std::span<const uint8_t> stream,
                                               const LoadOptions& options) {
  ScopedEngineRounding rounding;
  try {
    auto song = decodeSong(stream);
    if (!song) return song.status();
    return buildDecoded(*song, options);
  } catch (const std::bad_alloc&) {
    return Status::outOfMemory("not enough memory to load the song");
  }
}

}  // namespace

void TrackFaultSink::report(DataFaultKind kind, const Module& module) {
  if (engine_ == nullptr || !engine_->onDataFault) return;
  const Instrument& inst = engine_->instruments[track_];
  int index = -1;
  for (int i = 0; i < static_cast<int>(inst.modules.size()); ++i) {
    if (inst.modules[i].get() == &module) index = i;
  }
  engine_->onDataFault(DataFault{kind, track_, index});
}

// The workers read engine state until they are joined, so they go first.
Engine::~Engine() { workers.reset(); }

Result<std::unique_ptr<Engine>> loadSong(std::span<const uint8_t> stream,
                                         const LoadOptions& options) {
  return decodeAndBuild(stream, options);
}

Result<std::unique_ptr<Engine>> buildEngine(const SongDescription& song,
                                            const LoadOptions& options) {
  // A description built by hand gets the same checks as a stream: offsets in errors refer to
  // the stream this description encodes to.
  try {
    const std::vector<uint8_t> stream = encodeSong(song);
    return decodeAndBuild(stream, options);
  } catch (const std::bad_alloc&) {
    return Status::outOfMemory("not enough memory to load the song");
  }
}

}  // namespace corv

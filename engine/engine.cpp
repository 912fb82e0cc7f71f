#include "engine/engine.h"

#include <algorithm>
#include <thread>

#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/graph/track_render.h"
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

// Builds the Engine from a decoded song, whose counts the decoder has already checked.
std::unique_ptr<Engine> buildDecoded(const SongDescription& d, const LoadOptions& options) {
  checkLoadBudget(d, options.budget);
  initSignalBuffers();
  auto e = std::make_unique<Engine>();
  buildSongModel(d, e->song, e->tracks);
  e->sequencer.ticksPerRow = e->song.song.ticksPerRow;

  // The kind initialisations size their per-voice buffers for the track's note columns.
  for (size_t t = 0; t < d.tracks.size(); ++t) {
    loadInstrument(e->instruments[t], d.tracks[t].instrument, e->tracks[t].noteColumns,
                   options.prepareModules);
  }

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
    e->workers = std::make_unique<WorkerPool>(options.workerCount);
    e->awakeThreads = std::min(awakeThreads(options), e->workers->count() + 1);
    initTracks(e->sequencerView());
  }
  return e;
}

}  // namespace

// The workers read engine state until they are joined, so they go first.
Engine::~Engine() { workers.reset(); }

std::unique_ptr<Engine> loadSong(std::span<const uint8_t> stream, const LoadOptions& options) {
  ScopedEngineRounding rounding;
  return buildDecoded(decodeSong(stream), options);
}

std::unique_ptr<Engine> buildEngine(const SongDescription& song, const LoadOptions& options) {
  ScopedEngineRounding rounding;
  // A description built by hand gets the same checks as a stream: offsets in errors refer to
  // the stream this description encodes to.
  return buildDecoded(decodeSong(encodeSong(song)), options);
}

}  // namespace corv

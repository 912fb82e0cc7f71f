#include "engine/engine.h"

#include "engine/driver/signal_buffers.h"
#include "engine/graph/worker_pool.h"
#include "engine/platform/fp_mode.h"
#include "engine/sequencer/automation.h"
#include "engine/sequencer/sequencer.h"
#include "engine/song/stream_codec.h"

namespace corv {
namespace {

// 1/255 as a single-precision constant.
constexpr double VOLUME_SCALE = 0.003921568859368563;

// Builds the Engine from a decoded song, whose counts the decoder has already checked.
std::unique_ptr<Engine> buildDecoded(const SongDescription& d, const LoadOptions& options) {
  initSignalBuffers();
  auto e = std::make_unique<Engine>();
  const int trackCount = static_cast<int>(d.tracks.size());
  const int patternCount = d.patternCount();

  Song& s = e->song;
  s.ticksPerRow = d.ticksPerRow;
  s.rowsPerBeat = d.rowsPerBeat;
  s.trackCount = trackCount;
  s.orderLength = static_cast<int32_t>(d.orderList.size());
  s.masterTrack = static_cast<int8_t>(d.masterTrack);
  for (size_t o = 0; o < d.orderList.size(); ++o) s.orderList[o] = d.orderList[o];
  s.patternCount = patternCount;

  for (int t = 0; t < trackCount; ++t) {
    const TrackDesc& td = d.tracks[t];
    Track& tr = e->tracks[t];
    tr.noteColumns = td.noteColumns;
    tr.controlColumns = static_cast<uint8_t>(td.controlKeys.size());
    for (size_t k = 0; k < td.controlKeys.size(); ++k) tr.controlKeys[k] = td.controlKeys[k];
    tr.volume = static_cast<float>(static_cast<double>(td.volume) * VOLUME_SCALE);
    tr.arpTable = -1;
  }

  // The kind initialisations size their per-voice buffers for the track's note columns.
  for (int t = 0; t < trackCount; ++t) {
    loadInstrument(e->instruments[t], d.tracks[t].instrument, e->tracks[t].noteColumns,
                   options.prepareModules);
  }

  for (int p = 0; p < patternCount; ++p) {
    const PatternDesc& pd = d.patterns[p];
    Pattern& pat = e->patterns[p];
    pat.rowCount = pd.rowCount;
    for (int t = 0; t < trackCount; ++t) {
      for (int c = 0; c < e->tracks[t].noteColumns; ++c) {
        for (int r = 0; r < pd.rowCount; ++r) pat.notes[t][c][r] = pd.note(t, c, r);
      }
      for (int c = 0; c < e->tracks[t].controlColumns; ++c) {
        for (int r = 0; r < pd.rowCount; ++r) pat.controls[t][c][r] = pd.control(t, c, r);
      }
    }
  }

  for (size_t i = 0; i < d.tables.size(); ++i) {
    const ArpTableDesc& ad = d.tables[i];
    ArpTable& a = e->arpTables[i];
    a.stepCount = ad.stepCount;
    a.voiceRows = ad.voiceRows;
    a.stepsPerBeat = ad.stepsPerBeat;
    for (int l = 0; l < ad.voiceRows; ++l) {
      for (int m = 0; m < ad.stepCount; ++m) a.steps[l][m] = ad.step(l, m);
    }
  }

  // One row more than the song has: the lanes' final fill writes the row after the last.
  int32_t totalRows = 0;
  for (uint8_t p : d.orderList) totalRows += d.patterns[p].rowCount;
  e->automationRows = totalRows + 1;
  e->automation.assign(static_cast<size_t>(e->automationRows) * MAX_TRACKS * MAX_CONTROL_COLUMNS,
                       AutomationSegment{});

  if (options.prepareModules) {
    buildAutomation(*e);
    e->workers = std::make_unique<WorkerPool>(*e, options.workerCount);
    initTracks(*e);
  }
  return e;
}

}  // namespace

Engine::Engine()
    : patterns(std::make_unique<Pattern[]>(MAX_PATTERNS)),
      arpTables(std::make_unique<ArpTable[]>(MAX_ARP_TABLES)) {}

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

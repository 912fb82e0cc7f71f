// The Engine: everything one song stream builds, as one object. Tests and tools may create as many
// as they like; only the SawTables and the Sampler pre-render stamp counter are process-wide.
// Threading: the render thread drives advanceBlock; the WorkerPool's workers render disjoint track
// ranges between its start and done events; nothing else touches engine state while rendering.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/driver/constants.h"
#include "engine/graph/instrument.h"
#include "engine/song/song.h"
#include "engine/song/song_description.h"

namespace corv {

class WorkerPool;

constexpr int WORKER_COUNT = 9;
constexpr int SEND_BUSES = 8;

struct SequencerPosition {
  int32_t orderPos = 0;
  int32_t row = 0;
  int32_t tick = 0;
};

struct AutomationSegment {
  int32_t startRow = 0;
  int32_t endRow = 0;
  int32_t startValue = 0;
  int32_t endValue = 0;
  int32_t curve = 0;
};

struct SendBus {
  alignas(16) float buses[2][SEND_BUSES][BLOCK_FRAMES] = {};
  int32_t half = 0;
};

struct LoadOptions {
  int workerCount = WORKER_COUNT;
  // false: parse and build the model only (no Module initialisation, no pre-render, no workers).
  bool prepareModules = true;
};

struct Engine {
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Song song;
  Track tracks[MAX_TRACKS];
  Instrument instruments[MAX_TRACKS];
  std::unique_ptr<Pattern[]> patterns;  // MAX_PATTERNS
  std::unique_ptr<ArpTable[]> arpTables;  // MAX_ARP_TABLES

  // Automation lanes: OrderStartRow and the segments, [absolute row][track][column].
  int32_t orderStartRow[MAX_ORDER] = {};
  int32_t automationRows = 0;
  std::vector<AutomationSegment> automation;
  AutomationSegment& segment(int32_t row, int t, int k) {
    return automation[(static_cast<size_t>(row) * MAX_TRACKS + t) * MAX_CONTROL_COLUMNS + k];
  }

  SequencerPosition position;
  SendBus sendBus;
  // Each track's sends of the current Block, summed into the SendBus in track index order once the
  // workers are done, so the result never depends on thread timing.
  alignas(16) float trackSends[MAX_TRACKS][SEND_BUSES][BLOCK_FRAMES] = {};
  uint8_t trackSendMask[MAX_TRACKS] = {};

  alignas(16) float mixBlock[BLOCK_SAMPLES] = {};     // MixBlock
  alignas(16) float masterInput[BLOCK_SAMPLES] = {};  // MasterInput
  const float* finalOutput = nullptr;                 // FinalOutput

  std::unique_ptr<WorkerPool> workers;
};

// Decodes the stream and builds a ready Engine: instruments loaded and initialised, Samplers
// pre-rendered, automation built, workers started, tracks initialised. Throws StreamError.
std::unique_ptr<Engine> loadSong(std::span<const uint8_t> stream, const LoadOptions& options = {});

// Builds an Engine from an already decoded song (the part of loadSong after decoding).
std::unique_ptr<Engine> buildEngine(const SongDescription& song, const LoadOptions& options = {});

}  // namespace corv

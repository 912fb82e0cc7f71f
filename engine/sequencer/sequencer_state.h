// The sequencer's own state: the song's playback position after the last finished Block, each
// track's own clock (tracks run ahead of the song's output by different amounts), and the
// automation lanes built at load, plus the view through which it works on a song's tracks.
// Threading: a track's clock is touched only by the thread rendering that track; the song's
// position only by the thread finishing the output Block; the lanes are read-only once built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/graph/instrument.h"
#include "engine/song/song.h"

namespace corv {

struct SequencerPosition {
  int32_t orderPos = 0;
  int32_t row = 0;
  int32_t tick = 0;
};

// One span of a lane between two points (or held before the first and after the last).
struct AutomationSegment {
  int32_t startRow = 0;
  int32_t endRow = 0;
  int32_t startValue = 0;
  int32_t endValue = 0;
  int32_t curve = 0;
};

// Automation lanes: OrderStartRow and the segments, [absolute row][track][column].
struct AutomationLanes {
  int32_t orderStartRow[MAX_ORDER] = {};
  int32_t rows = 0;
  std::vector<AutomationSegment> segments;

  AutomationSegment& segment(int32_t row, int t, int k) { return segments[index(row, t, k)]; }
  const AutomationSegment& segment(int32_t row, int t, int k) const {
    return segments[index(row, t, k)];
  }

 private:
  static size_t index(int32_t row, int t, int k) {
    return (static_cast<size_t>(row) * MAX_TRACKS + t) * MAX_CONTROL_COLUMNS + k;
  }
};

// A clock walking the song's timing: a position and the ticks per row playing there.
struct TrackClock {
  SequencerPosition position;
  int32_t ticksPerRow = 0;  // control type 7 changes it while the song plays
};

struct SequencerState {
  SequencerPosition position;  // the song's, after the last finished Block
  int32_t ticksPerRow = 0;
  TrackClock clocks[MAX_TRACKS];  // track t's, after the last Block it rendered
  // Set once a section has played its last row: Blocks are still rendered, so releases and effect
  // tails ring out, but no row, lane or step is applied and the position stays.
  bool stopped = false;
  AutomationLanes lanes;
};

// What the sequencer works on: its own state, the song it reads, the tracks' voice state it
// writes and the Instruments its lanes set parameters of (MAX_TRACKS entries each).
struct SequencerView {
  const SongData& song;
  SequencerState& state;
  Track* tracks;
  Instrument* instruments;
};

}  // namespace corv

// The sequencer's timing: which row a Block plays, how many ticks a row lasts, and how the
// position moves on. The sequencer plays by it, and tools that ask where or how long a song plays
// walk it with SequencerClock instead of repeating the rules. Plain functions on caller-owned data.
#pragma once

#include <cstdint>

#include "engine/sequencer/sequencer_state.h"
#include "engine/song/song.h"

namespace corv {

// Beats per minute of the song as loaded: 44100 / (ticksPerRow x 150) x 60 / rowsPerBeat, left
// to right in double precision, truncated; not recomputed when the ticks per row change. Call it in
// the engine's rounding mode.
int32_t songTempo(const Song& song);

// tick / ticksPerRow + row in double precision, stored as a float: the row position that the
// lanes and the row work read.
float rowPosition(const SequencerPosition& pos, int32_t ticksPerRow);

// The ticks per row after the first tick of `row`: control type 7 of any track sets it, in track
// then column order, so the higher track wins.
int32_t rowTicks(const Pattern& pattern, const Track* tracks, int32_t trackCount, int32_t row,
                 int32_t ticksPerRow);

// One tick on: the next row after the row's last tick, the next order position after the
// pattern's last row, position 0 after the last. Returns true when the order list wrapped.
bool advancePosition(SequencerPosition& pos, int32_t ticksPerRow, int32_t patternRows,
                     int32_t orderLength);

// Where one Block plays and where it leaves the position. The song data alone fixes it (control
// type 7 is read from the patterns), so every track can follow it with a clock of its own.
struct BlockTiming {
  SequencerPosition at;     // the Block's position: the row work reads this row
  float rowPosition = 0;    // at's fractional row, by the ticks per row before the row's change
  int32_t ticksPerRow = 0;  // after the row's change: the advance and the step tables use it
  SequencerPosition next;   // one tick on: the step tables play here
  bool wrapped = false;     // the order list wrapped to its start
};

// Plays one Block's timing on (position, ticksPerRow): the row's tick-0 controls, then the
// advance. `tracks` holds the settings (control columns). Returns the Block's timing.
BlockTiming stepTiming(const SongData& song, const Track* tracks, SequencerPosition& position,
                       int32_t& ticksPerRow);

// Walks a song's timing Block by Block without rendering, exactly as the sequencer plays it.
class SequencerClock {
 public:
  // `song.song.ticksPerRow` is the starting value; `tracks` holds the settings (control columns).
  SequencerClock(const SongData& song, const Track* tracks);

  // Plays one Block's timing: the row's tick-0 controls, then the advance. Returns true when the
  // order list wrapped to its start.
  bool step();

  const SequencerPosition& position() const { return position_; }
  int32_t ticksPerRow() const { return ticksPerRow_; }

 private:
  const SongData& song_;
  const Track* tracks_;
  SequencerPosition position_;
  int32_t ticksPerRow_;
};

}  // namespace corv

/*
 * Works out, Block by Block and from the song data alone, where playback stands and how many ticks
 * a row lasts. stepTiming records the Block's position and fractional row, reads the row's
 * set-ticks controls on its first tick, then moves one tick on through advancePosition, which
 * carries into the row and order position. SequencerClock keeps its own position and ticks per row
 * and repeats stepTiming, so it walks the same rules without rendering.
 */
#include "engine/sequencer/timing.h"

#include "engine/base/numeric.h"

namespace corv {

int32_t songTempo(const Song& song) {
  // Example: 6 ticks per row and 4 rows per beat give 44100 / 900 = 49, x 60 = 2940, / 4 = 735.
  const double tempo = 44100.0 / static_cast<double>(song.ticksPerRow * 150) * 60.0 /
                       static_cast<double>(song.rowsPerBeat);
  return truncToInt(tempo);
}

float rowPosition(const SequencerPosition& pos, int32_t ticksPerRow) {
  // Example: tick 3 of 6 on row 10 gives 10.5.
  return static_cast<float>(static_cast<double>(pos.tick) / ticksPerRow + pos.row);
}

int32_t rowTicks(const Pattern& pattern, const Track* tracks, int32_t trackCount, int32_t row,
                 int32_t ticksPerRow) {
  for (int t = 0; t < trackCount; ++t) {
    for (int k = 0; k < tracks[t].controlColumns; ++k) {
      const ControlCell& cell = pattern.controls[t][k][row];
      // A value of 0 makes every Block move a whole row, since ++tick is never below 0.
      if (cell.type == CONTROL_SET_TICKS) ticksPerRow = cell.value;
    }
  }
  return ticksPerRow;
}

bool advancePosition(SequencerPosition& pos, int32_t ticksPerRow, int32_t patternRows,
                     int32_t orderLength) {
  if (++pos.tick < ticksPerRow) return false;
  pos.tick = 0;
  if (++pos.row < patternRows) return false;
  pos.row = 0;
  if (++pos.orderPos < orderLength) return false;
  pos.orderPos = 0;
  return true;
}

BlockTiming stepTiming(const SongData& song, const Track* tracks, SequencerPosition& position,
                       int32_t& ticksPerRow) {
  BlockTiming timing;
  timing.at = position;
  timing.rowPosition = rowPosition(position, ticksPerRow);
  const Pattern& pattern = song.patternAt(position.orderPos);
  // The row's new ticks per row already counts for this Block's advance; the row count is that of
  // the pattern just played.
  if (position.tick == 0) {
    // rowPosition above was already taken with the previous ticks per row; the new value only
    // drives this Block's advance and the step tables.
    ticksPerRow = rowTicks(pattern, tracks, song.song.trackCount, position.row, ticksPerRow);
  }
  timing.wrapped = advancePosition(position, ticksPerRow, pattern.rowCount, song.song.orderLength);
  timing.ticksPerRow = ticksPerRow;
  timing.next = position;
  return timing;
}

SequencerClock::SequencerClock(const SongData& song, const Track* tracks)
    : song_(song), tracks_(tracks), ticksPerRow_(song.song.ticksPerRow) {}

// Only the wrap flag is kept; the clock's position and ticks per row are updated through the
// references.
bool SequencerClock::step() { return stepTiming(song_, tracks_, position_, ticksPerRow_).wrapped; }

}  // namespace corv

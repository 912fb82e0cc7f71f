// What part of a song a render or a playback covers, and the Blocks that play it. A section starts
// at an order position with freshly initialised engine state, as a tracker's "play from here"
// does: voices, effect tails and step tables start empty there, whatever came before it in the
// song. A bounded section plays its positions once, then stops the sequencer (every voice
// released, no further rows) and renders the tail so releases and effects ring out.
//
// Threading: a SectionPlayer drives one Engine from one thread (the engine's render thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/status.h"
#include "engine/engine.h"

namespace corv::songtool {

constexpr double DEFAULT_TAIL_SECONDS = 2.0;

struct Section {
  int from = 0;         // first order position
  int fromRow = 0;      // the row of `from` it starts at
  int to = -1;          // last order position of a bounded section; -1: the end of the order list
  int toRow = -1;       // the last row of `to` played; -1: its pattern's last row
  bool bounded = true;  // false: `blocks` Blocks, wrapping round the order list as the programs do
  int blocks = 0;
  double tailSeconds = DEFAULT_TAIL_SECONDS;
  // A bounded section that starts again at `from` after its last row, without end and without a
  // tail; voices and effects go on across the jump, as a tracker's pattern loop does.
  bool loop = false;
};

// Where an order position starts in the render.
struct PositionMark {
  int64_t frame = 0;
  int orderPos = 0;
};

class SectionPlayer {
 public:
  // Puts the engine (freshly loaded) at the section's first position. The section must be valid
  // for the song (checkSection).
  SectionPlayer(Engine& engine, const Section& section);

  // Renders the next Block into the engine's MixBlock (and the tracks' mixes); false when the
  // section is over and nothing was rendered.
  bool next();
  // Renders the next run of Blocks through the Block scheduler, so the tracks run ahead on every
  // awake thread: up to where the next order position starts (a mark, and where a pass may end),
  // or the rest of the count or of the tail. `onBlock` gets each output Block (300 floats) in
  // order. Returns the Blocks rendered, 0 when the section is over; the same Blocks and bytes as
  // calling next() as often. The engine's state between those Blocks is not seen.
  int64_t nextRun(const std::function<void(const float* output)>& onBlock);
  int64_t blocksDone() const { return blocks_; }
  // An estimate for progress bars: exact unless the song changes its ticks per row.
  int64_t expectedBlocks() const { return expected_; }
  const std::vector<PositionMark>& marks() const { return marks_; }

 private:
  Engine& e_;
  Section section_;
  int last_;     // last order position
  int lastRow_;  // its last row played
  int64_t blocks_ = 0;
  int64_t tailLeft_ = -1;  // Blocks of tail still to render; -1 while the rows play
  int64_t expected_ = 0;
  std::vector<PositionMark> marks_;

  bool over() const;
  // Whether a Block that played at `at` and left the position at `now` played the last row.
  bool leavesLastRow(const SequencerPosition& at, const SequencerPosition& now) const;
  void markPosition();  // before a Block: a mark where an order position starts
  // After a Block that began at `before`: the tail's count, a loop's jump or the section's end.
  void afterBlocks(const SequencerPosition& before, int64_t blocks);
};

// Success when the section fits the song, otherwise what is wrong with it (InvalidData, naming
// the option: "--from 3:40: position 3 has rows 0 to 31").
Status checkSection(const SongDescription& song, const Section& section);

}  // namespace corv::songtool

/*
 * Drives one Engine through a Section, one Block (next) or one run of Blocks (nextRun) at a time.
 * Both call markPosition before rendering and afterBlocks after, and these share blocks_ and
 * tailLeft_. tailLeft_ stays -1 while the rows play, is set once the last row has played, and
 * counts down to 0, where over() ends the section. nextRun finds the run's length by stepping a
 * copy of the position with stepTiming, then renders that many Blocks. checkSection validates a
 * Section against the song before a player is built.
 */
#include "tools/songtool/section.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/block_pipeline.h"
#include "engine/sequencer/sequencer.h"
#include "engine/sequencer/timing.h"

namespace corv::songtool {
namespace {

// The Blocks the rows from (first, firstRow) to (last, lastRow) take at the song's starting ticks
// per row.
int64_t rowBlocks(const Engine& e, int first, int firstRow, int last, int lastRow) {
  int64_t rows = 0;
  for (int o = first; o <= last; ++o) rows += e.song.patternAt(o).rowCount;
  // Whole patterns minus the rows before firstRow and after lastRow; with 64-row patterns from
  // (2,16) to (3,31) that is 128 - (16 + 32) = 80 rows, each taking ticksPerRow Blocks.
  rows -= firstRow + (e.song.patternAt(last).rowCount - 1 - lastRow);
  return std::max<int64_t>(rows, 0) * e.song.song.ticksPerRow;
}

int lastRowOf(const Engine& e, const Section& s, int last) {
  // A toRow of -1 means the pattern's last row; the max keeps an empty pattern at row 0 instead of
  // -1.
  return s.toRow >= 0 ? s.toRow : std::max(e.song.patternAt(last).rowCount - 1, 0);
}

int64_t tailBlocks(double seconds) {
  // Rounded up, so any positive tail gets at least one Block; 0 seconds gives 0.
  return static_cast<int64_t>(std::ceil(seconds * SAMPLE_RATE / BLOCK_FRAMES));
}

}  // namespace

SectionPlayer::SectionPlayer(Engine& engine, const Section& section)
    : e_(engine),
      section_(section),
      last_(section.to >= 0 ? section.to : engine.song.song.orderLength - 1),
      lastRow_(lastRowOf(engine, section, last_)) {
  // Tick 0 of the first row; the engine is expected to be freshly loaded, so no earlier state
  // carries in.
  e_.sequencer.position = SequencerPosition{section.from, section.fromRow, 0};
  expected_ = section.bounded ? rowBlocks(e_, section.from, section.fromRow, last_, lastRow_) +
                                    tailBlocks(section.tailSeconds)
                              : section.blocks;
}

bool SectionPlayer::leavesLastRow(const SequencerPosition& at, const SequencerPosition& now) const {
  return at.orderPos == last_ && at.row == lastRow_ && (now.orderPos != last_ || now.row != lastRow_);
}

bool SectionPlayer::over() const {
  // An unbounded section ends on its Block count; a bounded one ends only when its tail reaches 0,
  // so a looping section, which never sets a tail, never ends.
  return (!section_.bounded && blocks_ >= section_.blocks) || tailLeft_ == 0;
}

void SectionPlayer::markPosition() {
  const SequencerPosition& at = e_.sequencer.position;
  // Marks only while rows play, at the start of a pattern or at the section's first Block, so a
  // start in mid-pattern still gets a mark.
  if (tailLeft_ < 0 && ((at.row == 0 && at.tick == 0) || blocks_ == 0)) {
    marks_.push_back({blocks_ * BLOCK_FRAMES, at.orderPos});
  }
}

void SectionPlayer::afterBlocks(const SequencerPosition& before, int64_t blocks) {
  blocks_ += blocks;
  // The position leaves the last row only after its last tick (also when the order list wraps
  // round to the same position): then the section's last row has played.
  const bool passDone = section_.bounded && leavesLastRow(before, e_.sequencer.position);
  if (tailLeft_ > 0) {
    tailLeft_ -= blocks;
  } else if (passDone && section_.loop) {
    // The jump back keeps voices and effects running; tailLeft_ stays -1.
    e_.sequencer.position = SequencerPosition{section_.from, section_.fromRow, 0};
  } else if (passDone) {
    // From the next Block on only the tail.
    e_.sequencer.stopped = true;
    for (int t = 0; t < e_.song.song.trackCount; ++t) releaseAllVoices(e_.tracks[t]);
    // A tail of 0 seconds sets tailLeft_ to 0, so over() is true at once.
    tailLeft_ = tailBlocks(section_.tailSeconds);
  }
}

bool SectionPlayer::next() {
  if (over()) return false;
  markPosition();
  const SequencerPosition before = e_.sequencer.position;
  advanceBlock(e_);
  afterBlocks(before, 1);
  return true;
}

int64_t SectionPlayer::nextRun(const std::function<void(const float* output)>& onBlock) {
  if (over()) return 0;
  markPosition();
  // The run ends with the Block after which an order position starts or the section's last row
  // has played (the song's timing alone says where), so marks, a pass's end and a loop's jump
  // fall between runs.
  SequencerPosition before = e_.sequencer.position;
  int64_t count = 0;
  if (tailLeft_ > 0) {
    count = tailLeft_;
  } else {
    // Unbounded runs stop at the remaining count; bounded runs stop only at a pattern start or the
    // last row.
    const int64_t most = section_.bounded ? INT32_MAX : section_.blocks - blocks_;
    SequencerPosition at = e_.sequencer.position;
    // A copy, since stepTiming may change ticks per row along the way and the engine's own value
    // must stay untouched until the Blocks render.
    int32_t ticksPerRow = e_.sequencer.ticksPerRow;
    do {
      before = at;
      // Steps a copy of the position; the engine's own position advances only in renderBlocks
      // below.
      stepTiming(e_.song, e_.tracks, at, ticksPerRow);
      ++count;
    } while (count < most && !(at.row == 0 && at.tick == 0) &&
             !(section_.bounded && leavesLastRow(before, at)));
  }
  BlockHooks hooks;
  hooks.after = [&onBlock](int, const float* output) { onBlock(output); };
  renderBlocks(e_, static_cast<int>(count), hooks);
  // before holds the position at the start of the run's final Block, so leavesLastRow checks the
  // step that ended the run.
  afterBlocks(before, count);
  return count;
}

Status checkSection(const SongDescription& song, const Section& s) {
  const int n = static_cast<int>(song.orderList.size());
  const std::string range = " (the order list has positions 0 to " + std::to_string(n - 1) + ")";
  if (s.from < 0 || s.from >= n)
    return Status::invalid("--from " + std::to_string(s.from) + " is not a position" + range);
  if (s.to >= n)
    return Status::invalid("--to " + std::to_string(s.to) + " is not a position" + range);
  // The row count of the pattern at order position o.
  const auto rows = [&](int o) { return static_cast<int>(song.patterns[song.orderList[o]].rowCount); };
  // The max lets row 0 through for an empty pattern.
  if (s.fromRow < 0 || s.fromRow >= std::max(rows(s.from), 1)) {
    return Status::invalid("--from " + std::to_string(s.from) + ":" + std::to_string(s.fromRow) +
                           ": position " + std::to_string(s.from) + " has rows 0 to " +
                           std::to_string(rows(s.from) - 1));
  }
  const int last = s.to >= 0 ? s.to : n - 1;
  if (s.toRow >= std::max(rows(last), 1)) {
    return Status::invalid("--to " + std::to_string(last) + ":" + std::to_string(s.toRow) +
                           ": position " + std::to_string(last) + " has rows 0 to " +
                           std::to_string(rows(last) - 1));
  }
  // Compares (position, row) pairs in order; e.g. --from 3 --to 2 fails because (2, last row) <
  // (3, 0).
  if (std::pair(last, s.toRow >= 0 ? s.toRow : rows(last) - 1) < std::pair(s.from, s.fromRow)) {
    return Status::invalid("--to " + std::to_string(last) +
                           (s.toRow >= 0 ? ":" + std::to_string(s.toRow) : "") +
                           " comes before --from " + std::to_string(s.from) +
                           (s.fromRow > 0 ? ":" + std::to_string(s.fromRow) : ""));
  }
  // Written as !(>= 0) so that a NaN is rejected too.
  if (!(s.tailSeconds >= 0)) return Status::invalid("--tail must be 0 seconds or more");
  return {};
}

}  // namespace corv::songtool

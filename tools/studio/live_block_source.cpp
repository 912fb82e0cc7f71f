#include "tools/studio/live_block_source.h"

#include <string>

namespace corv::studio {

Status LiveBlockSource::render(int count, BlockSink& sink) {
  const int scope = scopeTrack_.load(std::memory_order_relaxed);
  session_.render(count, [&](const LiveBlock& b) {
    if (meters_ != nullptr) meters_->push(b);
    // Every play command starts the song's frames again, also one given while playing (stop and
    // play within one Block never show a stopped Block).
    if (b.started) playStart_ = b.index;
    BlockPosition position;
    if (b.playing) {
      position.orderPos = b.at.orderPos;
      position.row = b.at.row;
      position.songFrame = (b.index - playStart_) * BLOCK_FRAMES;
    }
    TrackBlock track;
    if (scope >= 0 && scope < b.trackCount) track = TrackBlock{scope, b.trackMix[scope]};
    sink.block(b.output, position, track);
  });
  std::string faults;
  for (const LiveFault& f : session_.takeFaults()) {
    faults += (faults.empty() ? "" : "; ") + f.message;
  }
  return faults.empty() ? Status() : Status::invalid(faults);
}

Status LiveBlockSource::play(const PlayRange& range) { return session_.play(range); }

void LiveBlockSource::stop() { session_.stop(); }

}  // namespace corv::studio

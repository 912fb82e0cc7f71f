#include "tools/studio/live_block_source.h"

#include <string>

namespace corv::studio {

Status LiveBlockSource::render(int count, BlockSink& sink) {
  session_.render(count, [&](const LiveBlock& b) {
    // Every play command starts the song's frames again, also one given while playing (stop and
    // play within one Block never show a stopped Block).
    if (b.started) playStart_ = b.index;
    BlockPosition position;
    if (b.playing) {
      position.orderPos = b.at.orderPos;
      position.row = b.at.row;
      position.songFrame = (b.index - playStart_) * BLOCK_FRAMES;
    }
    sink.block(b.output, position);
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

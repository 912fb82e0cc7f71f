// The studio's BlockSource on a live session (engine/live/live_session.h): the song plays in a
// session that takes every edit, note and transport change without a restart, and the stream
// carries whatever the session renders (while stopped: releases, tails and auditioned notes).
// Playing rows `fresh` starts from freshly loaded state, so what the page plays equals
// `songtool render` of those rows frame for frame. A data fault of the song is reported (once per
// Module) and the session plays on. Each Block rendered is handed to the mixer's meters too, so
// that they measure what is heard.
// Threading: as BlockSource; the session itself takes changes from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/live/live_session.h"
#include "tools/studio/block_source.h"
#include "tools/studio/meter_thread.h"

namespace corv::studio {

class LiveBlockSource final : public BlockSource {
 public:
  explicit LiveBlockSource(LiveSession& session, MeterThread* meters = nullptr)
      : session_(session), meters_(meters) {}

  Status render(int count, BlockSink& sink) override;
  Status play(const PlayRange& range) override;
  void stop() override;
  void setScopeTrack(int track) override { scopeTrack_.store(track, std::memory_order_relaxed); }

  LiveSession& session() { return session_; }

 private:
  LiveSession& session_;
  MeterThread* const meters_;
  std::atomic<int> scopeTrack_{-1};
  // The rendering thread's own: the session Block at which the current playing began.
  int64_t playStart_ = 0;
};

}  // namespace corv::studio

// The studio's BlockSource on a live session (engine/live/live_session.h): the song plays in a
// session that takes every edit, note and transport change without a restart, and the stream
// carries whatever the session renders (while stopped: releases, tails and auditioned notes).
// Playing rows `fresh` starts from freshly loaded state, so what the page plays equals
// `songtool render` of those rows frame for frame. A data fault of the song is reported (once per
// Module) and the session plays on.
// Threading: as BlockSource; the session itself takes changes from any thread.
#pragma once

#include <cstdint>

#include "engine/live/live_session.h"
#include "tools/studio/block_source.h"

namespace corv::studio {

class LiveBlockSource final : public BlockSource {
 public:
  explicit LiveBlockSource(LiveSession& session) : session_(session) {}

  Status render(int count, BlockSink& sink) override;
  Status play(const PlayRange& range) override;
  void stop() override;

  LiveSession& session() { return session_; }

 private:
  LiveSession& session_;
  // The rendering thread's own: the session Block at which the current playing began.
  int64_t playStart_ = 0;
};

}  // namespace corv::studio

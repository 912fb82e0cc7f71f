// The studio's render interface: where the audio it streams comes from. A BlockSource renders the
// next Blocks on request, each with the song position it played, and takes the transport commands
// between calls. The streaming (pcm_stream.h) and the sound-device output know only this, so the
// engine behind it can change (a live session that takes edits while it plays; a fake in tests)
// without touching them.
// Threading: render() is called by one thread at a time (the one streaming thread); the transport
// methods may be called from any thread and take effect at the next render() call.
#pragma once

#include <cstdint>

#include "engine/base/status.h"
#include "engine/live/live_session.h"

namespace corv::studio {

// Where a Block played. Stopped: nothing of the song plays (orderPos and row are -1).
struct BlockPosition {
  int32_t orderPos = -1;
  int32_t row = -1;
  int64_t songFrame = -1;  // frames since playing started, at the Block's first frame
  bool playing() const { return orderPos >= 0; }
};

// A track's heard mix beside an output Block (the scopes'): `track` -1 for none; `mix` its
// BLOCK_SAMPLES floats, null for silence.
struct TrackBlock {
  int track = -1;
  const float* mix = nullptr;
};

class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // One finished Block: its MixBlock (BLOCK_SAMPLES floats, interleaved left/right), where it
  // played, and the scope track's heard mix. The pointers are valid during the call only.
  virtual void block(const float* mixBlock, const BlockPosition& position,
                     const TrackBlock& track = {}) = 0;
};

class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Renders exactly `count` Blocks into `sink`, in order (silence while stopped), on the calling
  // thread, which must round toward zero (setEngineRounding). An error is a fault of the song's
  // data that the engine reported; the source is then stopped.
  virtual Status render(int count, BlockSink& sink) = 0;
  // Transport, applied before the next Block rendered: refused for rows the song does not have.
  virtual Status play(const PlayRange& range) = 0;
  virtual void stop() = 0;
  // The track whose heard mix each Block hands the sink from the next render() call (-1: none;
  // a source that keeps no tracks' mixes hands none).
  virtual void setScopeTrack(int track) { (void)track; }
};

}  // namespace corv::studio

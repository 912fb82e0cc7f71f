// Streams a BlockSource to the page as PCM chunks (pcm_chunk.h), keeping only a small lead of
// audio beyond what the page reports it has played, so that what is rendered next (an edit, a
// transport command) is heard soon. The thread renders one chunk of a few Blocks whenever the
// frames in flight (sent, not yet reported played) fall below the lead, then waits for the next
// report; it never polls.
// Threading: one streaming thread renders and sends; played() and the destructor may be called
// from any thread. send() runs on the streaming thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/status.h"
#include "tools/studio/block_source.h"

namespace corv::studio {

struct PcmStreamOptions {
  int chunkBlocks = 4;    // 600 frames, 13.6 ms a chunk
  int leadFrames = 2700;  // 61 ms: at most lead + one chunk (75 ms) in flight
};

class PcmStream {
 public:
  struct Callbacks {
    // Sends one chunk; false when the connection is gone (the stream then ends).
    std::function<bool(const std::vector<uint8_t>& chunk)> send;
    // A fault the source reported (the stream goes on; the source has stopped).
    std::function<void(const Status& fault)> fault;
    // The source stopped playing rows (a range played once came to its end, or a stop).
    std::function<void()> stopped;
  };

  PcmStream(BlockSource& source, Callbacks callbacks, PcmStreamOptions options = {});
  ~PcmStream();  // ends and joins the streaming thread
  PcmStream(const PcmStream&) = delete;
  PcmStream& operator=(const PcmStream&) = delete;

  // Starts streaming from stream frame 0.
  void start();
  // The page has output `frame` stream frames: refused when it goes back or past what was sent.
  Status played(int64_t frame);
  int64_t sentFrames() const;
  int64_t playedFrames() const;

 private:
  void run();

  BlockSource& source_;
  const Callbacks callbacks_;
  const PcmStreamOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  int64_t sent_ = 0;
  int64_t played_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace corv::studio

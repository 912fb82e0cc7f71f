// What a message from the page may do to the studio, one method per action. The protocol table
// (protocol.h) calls these only with validated values; each returns an error (sent back to the
// page) when the action does not apply in the studio's current state, and then changes nothing.
// The Studio implements it; tests and the fuzzer use fakes.
// Threading: called from the server's connection threads; implementations lock what they share.
#pragma once

#include <cstdint>

#include "engine/base/status.h"

namespace corv::studio {

class StudioActions {
 public:
  virtual ~StudioActions() = default;

  // The page's AudioWorklet runs at `sampleRate`: stream audio to it from stream frame 0.
  virtual Status startAudio(int64_t sampleRate) = 0;
  // The page has output `frame` frames of the stream (flow control).
  virtual Status played(int64_t frame) = 0;
  // Transport: play the song from its start; stop.
  virtual Status play() = 0;
  virtual Status stop() = 0;
};

}  // namespace corv::studio

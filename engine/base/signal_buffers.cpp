/*
 * Fills two process-wide arrays once, under call_once, and exposes four views into them.
 */
#include "engine/base/signal_buffers.h"

#include <mutex>

namespace corv {
namespace {

// zero buffer: 1, 0, 0, ...; one buffer: 0, 1, 1, ...
float gZeroBuffer[SIGNAL_BUFFER_LENGTH];
float gOneBuffer[SIGNAL_BUFFER_LENGTH];

}  // namespace

// The views offset by one skip element 0, so zero and one read constant values while onset and
// restart see a different first sample.
const Signals kSignals = {gZeroBuffer + 1, gOneBuffer + 1, gZeroBuffer, gOneBuffer};

void initSignalBuffers() {
  static std::once_flag once;
  std::call_once(once, [] {
    gZeroBuffer[0] = 1.0f;
    gOneBuffer[0] = 0.0f;
    for (int i = 1; i < SIGNAL_BUFFER_LENGTH; ++i) {
      gZeroBuffer[i] = 0.0f;
      gOneBuffer[i] = 1.0f;
    }
  });
}

}  // namespace corv

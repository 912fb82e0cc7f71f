// The shared read-only signals used as input defaults and gate signals. Two process-wide arrays are
// filled once (thread-safe, idempotent) and never written afterwards; every view may be read for at
// least 300 samples.
#pragma once

namespace corv {

constexpr int SIGNAL_BUFFER_LENGTH = 480000;

// Fills the two buffers. Safe to call from several threads and more than once.
void initSignalBuffers();

struct Signals {
  const float* zero;     // ZeroSignal: all 0
  const float* one;      // OneSignal: all 1
  const float* onset;    // OnsetSignal: 1, then 0
  const float* restart;  // RestartSignal: 0, then 1
};

// The four views. initSignalBuffers() must have run before their contents are read.
extern const Signals kSignals;

inline const float* ZeroSignal() { return kSignals.zero; }
inline const float* OneSignal() { return kSignals.one; }
inline const float* OnsetSignal() { return kSignals.onset; }
inline const float* RestartSignal() { return kSignals.restart; }

}  // namespace corv

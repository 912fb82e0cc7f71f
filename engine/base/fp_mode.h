// Floating-point set-up of engine threads. Every engine thread rounds toward zero; denormal
// flushing is confined to the Reverb's vector comb section, when its caller asks for it (x86-64
// does all scalar math in SSE, so a thread-wide FTZ/DAZ would flush far more than intended).
#pragma once

namespace corv {

// First action of every engine thread: round toward zero.
void setEngineRounding();

// Switches the calling thread to round toward zero for its lifetime and restores the previous mode
// after (loading from a tool whose own text parsing runs in the default mode).
class ScopedEngineRounding {
 public:
  ScopedEngineRounding();
  ~ScopedEngineRounding();
  ScopedEngineRounding(const ScopedEngineRounding&) = delete;
  ScopedEngineRounding& operator=(const ScopedEngineRounding&) = delete;

 private:
  int saved_;
};

// Sets MXCSR flush-to-zero and denormals-are-zero for its lifetime when `enable` is true, and
// restores the previous MXCSR on destruction.
class ScopedDenormalFlush {
 public:
  explicit ScopedDenormalFlush(bool enable);
  ~ScopedDenormalFlush();
  ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
  ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;

 private:
  unsigned saved_;
  bool active_;
};

}  // namespace corv

// The short-term loudness (EBU R128: the K-weighted mean square of the last 3 s, in LUFS) of one
// stereo signal fed as it plays, read as the level report's shortTermLoudness() reads it: once
// every 100 ms (4,410 frames), over the 3 s before that step, with what was not yet heard counted
// as silence. libebur128 K-weights the signal and gives the energy of each 100 ms step; the window
// is the mean of the last 30 steps. Reading a 3 s window straight from libebur128 sums 264,600
// samples at each step; a meter of each track of a song costs 30 times less this way.
//
// Threading: one thread at a time. libebur128 computes in the thread's rounding mode: feed it from
// a thread that rounds to nearest (the default), as the level report does.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace corv::analysis {

class ShortTermMeter {
 public:
  static constexpr int64_t STEP_FRAMES = 4410;  // 100 ms
  static constexpr int WINDOW_STEPS = 30;       // 3 s

  ShortTermMeter();
  ~ShortTermMeter();
  ShortTermMeter(const ShortTermMeter&) = delete;
  ShortTermMeter& operator=(const ShortTermMeter&) = delete;

  // `frames` stereo frames, interleaved: floats at full scale 1.0, or 16-bit values.
  void add(const float* samples, int64_t frames);
  void addPcm(const int16_t* samples, int64_t frames);

  // The loudness of the 3 s before the last whole step; -inf in silence (and before the first).
  double lufs() const { return lufs_; }
  int64_t steps() const { return steps_; }

 private:
  template <class Feed>
  void feed(int64_t frames, Feed&& part);
  void step();

  struct State;  // the libebur128 meter
  std::unique_ptr<State> state_;
  int64_t inStep_ = 0;  // frames since the last step
  int64_t steps_ = 0;
  std::array<double, WINDOW_STEPS> energy_{};  // of the last steps, step s at s % WINDOW_STEPS
  double lufs_;
};

}  // namespace corv::analysis

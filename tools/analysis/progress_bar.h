// A one-line progress bar for long renders, redrawn in place on standard error: percent, elapsed
// time and the real-time factor (seconds of audio rendered per second of wall time). Shown only
// on a terminal; elsewhere it writes nothing, so logs and pipes stay clean.
//
// Threading: one thread at a time (the one that renders).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace corv::analysis {

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;

  // `out` is written only when `enabled`; `total` is the number of frames to render.
  ProgressBar(std::FILE* out, bool enabled, int64_t totalFrames);
  // Enabled when standard error is a terminal.
  static ProgressBar forStderr(int64_t totalFrames);

  // After `done` frames: redraws at most ten times a second.
  void update(int64_t done) { update(done, Clock::now()); }
  void update(int64_t done, Clock::time_point now);
  // Clears the line, so the report that follows starts on a clean line.
  void finish();

 private:
  std::FILE* out_;
  bool enabled_;
  int64_t total_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool drawn_ = false;
};

// The text of the bar after `done` of `total` frames in `elapsedSeconds`, without the leading
// carriage return.
std::string progressLine(int64_t done, int64_t total, double elapsedSeconds);

}  // namespace corv::analysis

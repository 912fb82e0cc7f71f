/*
 * Draws a progress bar on one terminal line. progressLine builds the text, and ProgressBar
 * rewrites it after a carriage return, at most once per 100 ms except when the last frame arrives;
 * finish blanks the line. forStderr enables drawing only when standard error is a terminal, and a
 * disabled bar writes nothing.
 */
#include "tools/analysis/progress_bar.h"

#include <unistd.h>

#include <algorithm>

namespace corv::analysis {
namespace {

constexpr int BAR_WIDTH = 30;
// Turns frames into seconds of audio for the real-time factor.
constexpr double AUDIO_RATE = 44100.0;
constexpr auto REDRAW = std::chrono::milliseconds(100);

}  // namespace

std::string progressLine(int64_t done, int64_t total, double elapsedSeconds) {
  // A total of zero or less shows a full bar; 45 of 100 frames give share 0.45, 13 filled cells
  // (13.5 truncated) and 45%.
  const double share = total > 0 ? std::clamp(static_cast<double>(done) / total, 0.0, 1.0) : 1.0;
  const int filled = static_cast<int>(share * BAR_WIDTH);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(BAR_WIDTH - filled), '.');
  char tail[96];
  const double audio = static_cast<double>(done) / AUDIO_RATE;
  // The factor needs an elapsed time above zero to divide by.
  if (elapsedSeconds > 0) {
    std::snprintf(tail, sizeof tail, " %3d%%  %.1f s  %.1fx real time",
                  static_cast<int>(share * 100), elapsedSeconds, audio / elapsedSeconds);
  } else {
    std::snprintf(tail, sizeof tail, " %3d%%  %.1f s", static_cast<int>(share * 100),
                  elapsedSeconds);
  }
  return "[" + bar + "]" + tail;
}

ProgressBar::ProgressBar(std::FILE* out, bool enabled, int64_t totalFrames)
    : out_(out), enabled_(enabled), total_(totalFrames), start_(Clock::now()), lastDraw_(start_) {}

ProgressBar ProgressBar::forStderr(int64_t totalFrames) {
  return ProgressBar(stderr, ::isatty(STDERR_FILENO) == 1, totalFrames);
}

void ProgressBar::update(int64_t done, Clock::time_point now) {
  if (!enabled_) return;
  // A redraw is skipped only when something is already drawn, less than 100 ms have passed and
  // rendering is not done, so the first call and the final one always draw.
  if (drawn_ && now - lastDraw_ < REDRAW && done < total_) return;
  lastDraw_ = now;
  drawn_ = true;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::fprintf(out_, "\r%s", progressLine(done, total_, elapsed).c_str());
  std::fflush(out_);
}

void ProgressBar::finish() {
  if (!enabled_ || !drawn_) return;
  // Spaces over the whole line, then back to its start.
  std::fprintf(out_, "\r%*s\r", 80, "");
  std::fflush(out_);
  // Reset so a second finish() writes nothing until update() draws again.
  drawn_ = false;
}

}  // namespace corv::analysis

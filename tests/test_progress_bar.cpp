// The progress bar: what one line says, how often it is drawn, and that a bar that is not on a
// terminal writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/analysis/progress_bar.h"

namespace corv::analysis {
namespace {

TEST(ProgressBar, LineShowsPercentElapsedAndRealTimeFactor) {
  // 22,050 of 88,200 frames (0.5 s of audio) in 0.25 s: a quarter done at twice real time.
  const std::string line = progressLine(22050, 88200, 0.25);
  EXPECT_NE(line.find(" 25%"), std::string::npos) << line;
  EXPECT_NE(line.find("0.2 s"), std::string::npos) << line;
  EXPECT_NE(line.find("2.0x real time"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '#'), 7) << line;
  // Done, and never past the end.
  EXPECT_NE(progressLine(90000, 88200, 1.0).find("100%"), std::string::npos);
  // Nothing rendered yet, no time passed: no factor to divide by.
  EXPECT_EQ(progressLine(0, 88200, 0.0).find("real time"), std::string::npos);
}

std::string written(bool enabled, const std::vector<std::pair<int64_t, int>>& updates) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  ProgressBar bar(out, enabled, 1000);
  const auto start = ProgressBar::Clock::now();
  for (auto [done, ms] : updates) bar.update(done, start + std::chrono::milliseconds(ms));
  bar.finish();
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

TEST(ProgressBar, RedrawsAtMostTenTimesASecondAndAlwaysAtTheEnd) {
  const std::string text = written(true, {{100, 0}, {200, 50}, {300, 99}, {400, 150}, {1000, 160}});
  // Drawn at 0 ms, 150 ms and at the end; the draws at 50 and 99 ms are skipped.
  EXPECT_EQ(std::count(text.begin(), text.end(), '['), 3) << text;
  EXPECT_NE(text.find("100%"), std::string::npos);
  // finish() leaves the line blank for what follows.
  EXPECT_EQ(text.back(), '\r');
}

TEST(ProgressBar, WritesNothingWhenNotOnATerminal) {
  EXPECT_EQ(written(false, {{100, 0}, {1000, 500}}), "");
}

}  // namespace
}  // namespace corv::analysis

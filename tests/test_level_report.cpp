// The level report: its figures against ffmpeg's independent EBU R128 measurement of the same WAV,
// the 16-bit clipping count at its edges, and how silence and clipping are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "io/wav_writer.h"
#include "tests/fixtures/ffmpeg_loudness.h"
#include "tools/analysis/level_report.h"

namespace corv::analysis {
namespace {

// 40 s whose level swells and fades slowly over 26 dB (so the loudness range means something and
// does not hang on the exact timing of a step), with a burst of a tone whose intersample peak lies
// 3 dB above its samples (a quarter of the sample rate at 45 degrees).
std::vector<int16_t> varyingSignal() {
  constexpr int rate = 44100;
  std::vector<int16_t> pcm;
  uint32_t noise = 12345;
  for (int f = 0; f < 40 * rate; ++f) {
    const double t = static_cast<double>(f) / rate;
    const double gain = 0.4 * std::pow(10.0, -0.65 * (1 - std::cos(2 * std::numbers::pi * t / 40)));
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.3;
    double left = gain * (std::sin(2 * std::numbers::pi * 220 * t) + n);
    double right = gain * (std::sin(2 * std::numbers::pi * 330 * t) - n);
    if (t >= 20 && t < 20.5) {  // the quarter-rate tone: samples at 0.7071 of its true peak
      left = right = 0.9 * std::sin(std::numbers::pi / 2 * f + std::numbers::pi / 4);
    }
    pcm.push_back(static_cast<int16_t>(std::lround(left * 32767)));
    pcm.push_back(static_cast<int16_t>(std::lround(right * 32767)));
  }
  return pcm;
}

TEST(LevelReport, AgreesWithFfmpegOnTheSameWav) {
  if (!testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/bootstrap)";
  const std::vector<int16_t> pcm = varyingSignal();
  const std::string wav = ::testing::TempDir() + "level_report.wav";
  const Status written = writeWav(wav, pcm);
  ASSERT_TRUE(written.ok()) << written.toString();

  LevelMeter meter;
  meter.addPcm(pcm.data(), static_cast<int64_t>(pcm.size() / 2));
  const LevelReport ours = meter.report();
  const auto theirs = testing::measureWithFfmpeg(wav);
  ASSERT_TRUE(theirs.has_value());
  EXPECT_NEAR(ours.integratedLufs, theirs->integratedLufs, 0.1);
  EXPECT_NEAR(ours.loudnessRangeLu, theirs->loudnessRangeLu, 0.1);
  EXPECT_NEAR(ours.samplePeakDbfs, theirs->samplePeakDbfs, 0.1);
  EXPECT_NEAR(ours.truePeakDbtp, theirs->truePeakDbtp, 0.1);
  // The signal is built so that each figure means something: levels that vary, and a true peak
  // 3 dB above the sample peak.
  EXPECT_GT(ours.loudnessRangeLu, 3.0);
  EXPECT_GT(ours.truePeakDbtp, ours.samplePeakDbfs + 2.0);
  std::remove(wav.c_str());
}

// The carried song as the renderer writes it (`make test` renders it first): CORV_MASTER_WAV, else
// Corvalune.wav at the repository root.
std::string carriedSongWav() {
  if (const char* p = std::getenv("CORV_MASTER_WAV"); p && *p) return p;
  return std::string(CORV_SOURCE_DIR) + "/Corvalune.wav";
}

TEST(LevelReport, AgreesWithFfmpegOnTheCarriedSong) {
  if (!testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/bootstrap)";
  const std::string wav = carriedSongWav();
  std::ifstream in(wav, std::ios::binary);
  if (!in) GTEST_SKIP() << wav << " is not rendered (make render)";
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  std::vector<int16_t> pcm((bytes.size() - 44) / 2);
  std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);

  LevelMeter meter;
  meter.addPcm(pcm.data(), static_cast<int64_t>(pcm.size() / 2));
  const LevelReport ours = meter.report();
  const auto theirs = testing::measureWithFfmpeg(wav);
  ASSERT_TRUE(theirs.has_value());
  EXPECT_NEAR(ours.integratedLufs, theirs->integratedLufs, 0.1);
  EXPECT_NEAR(ours.loudnessRangeLu, theirs->loudnessRangeLu, 0.1);
  EXPECT_NEAR(ours.samplePeakDbfs, theirs->samplePeakDbfs, 0.1);
  EXPECT_NEAR(ours.truePeakDbtp, theirs->truePeakDbtp, 0.1);
}

TEST(LevelReport, CountsSamplesBeyondTheSixteenBitRange) {
  struct Case {
    float value;
    bool clips;
  };
  // x * 32767 truncated must exceed 32767 to be clamped: 1 + 2^-15 gives 32767.99997 and still
  // fits, the next floats up to 1 + 2^-14 do not.
  const Case cases[] = {{1.0f, false},
                        {1.000030517578125f, false},
                        {-1.000030517578125f, false},
                        {1.00006103515625f, true},
                        {-1.00006103515625f, true},
                        {1.5f, true},
                        {-0.5f, false}};
  for (const Case& c : cases) {
    std::vector<float> mix(2 * 4410, 0.0f);
    mix[100] = c.value;
    std::vector<int16_t> pcm(mix.size(), 0);
    LevelMeter meter;
    meter.add(mix.data(), pcm.data(), 4410);
    const LevelReport r = meter.report();
    EXPECT_EQ(r.clippedSamples, c.clips ? 1 : 0) << c.value;
    EXPECT_EQ(formatReport(r).rfind("WARNING", 0) == 0, c.clips) << formatReport(r);
  }
}

// songtool measures a render run by run as it comes: the figures must be those of the whole.
TEST(LevelReport, RunsAddedOneByOneGiveTheFiguresOfTheWhole) {
  const std::vector<int16_t> pcm = varyingSignal();
  std::vector<float> mix(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) mix[i] = static_cast<float>(pcm[i]) / 32767.0f;
  mix[5001] = 1.25f;  // one clipped sample
  const int64_t frames = static_cast<int64_t>(pcm.size() / 2);
  LevelMeter whole;
  whole.add(mix.data(), pcm.data(), frames);
  LevelMeter runs;
  for (int64_t at = 0, run = 150; at < frames; at += run, run = run * 3 % 44101 + 150) {
    const int64_t n = std::min(run, frames - at);
    runs.add(mix.data() + 2 * at, pcm.data() + 2 * at, n);
  }
  const LevelReport a = whole.report(), b = runs.report();
  EXPECT_EQ(b.frames, a.frames);
  EXPECT_EQ(b.clippedSamples, a.clippedSamples);
  for (const auto field :
       {&LevelReport::samplePeakDbfs, &LevelReport::unclippedPeakDbfs, &LevelReport::integratedLufs,
        &LevelReport::loudnessRangeLu, &LevelReport::truePeakDbtp})
    EXPECT_EQ(b.*field, a.*field);
}

// A meter of fixed memory (for playing without end) gives the figures of the exact one to the
// width of its histograms' bins.
TEST(LevelReport, BoundedMemoryAgreesToItsBins) {
  const std::vector<int16_t> pcm = varyingSignal();
  std::vector<float> mix(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) mix[i] = static_cast<float>(pcm[i]) / 32767.0f;
  const int64_t frames = static_cast<int64_t>(pcm.size() / 2);
  LevelMeter exact;
  LevelMeter bounded(LevelMeter::Memory::Bounded);
  exact.add(mix.data(), pcm.data(), frames);
  bounded.add(mix.data(), pcm.data(), frames);
  const LevelReport a = exact.report(), b = bounded.report();
  ASSERT_GT(a.loudnessRangeLu, 10.0);
  EXPECT_EQ(b.samplePeakDbfs, a.samplePeakDbfs);
  EXPECT_EQ(b.truePeakDbtp, a.truePeakDbtp);
  EXPECT_NEAR(b.integratedLufs, a.integratedLufs, 0.1);
  EXPECT_NEAR(b.loudnessRangeLu, a.loudnessRangeLu, 0.02);
}

TEST(LevelReport, ClippingWarningNamesTheCountAndThePeakBeforeClipping) {
  std::vector<float> mix(2 * 44100);
  std::vector<int16_t> pcm(mix.size());
  for (size_t i = 0; i < mix.size(); ++i) {
    mix[i] = static_cast<float>(1.6 * std::sin(i * 0.01));  // +4.1 dBFS, clamped at the top
    pcm[i] = static_cast<int16_t>(std::clamp(std::trunc(mix[i] * 32767.0), -32767.0, 32767.0));
  }
  LevelMeter meter;
  meter.add(mix.data(), pcm.data(), 44100);
  const LevelReport r = meter.report();
  EXPECT_NEAR(r.unclippedPeakDbfs, 20 * std::log10(1.6), 0.01);
  EXPECT_NEAR(r.samplePeakDbfs, 20 * std::log10(32767.0 / 32768.0), 0.001);
  const std::string text = formatReport(r);
  EXPECT_NE(text.find(std::to_string(r.clippedSamples) + " samples clipped"), std::string::npos);
  EXPECT_NE(text.find("+4.1 dBFS"), std::string::npos) << text;
  EXPECT_NE(reportJson(r).find("\"clipped_samples\": " + std::to_string(r.clippedSamples)),
            std::string::npos);
}

TEST(LevelReport, SilenceHasNoLevel) {
  std::vector<int16_t> pcm(2 * 44100 * 4, 0);
  LevelMeter meter;
  meter.addPcm(pcm.data(), 44100 * 4);
  const LevelReport r = meter.report();
  EXPECT_TRUE(std::isinf(r.integratedLufs) && r.integratedLufs < 0);
  EXPECT_NE(formatReport(r).find("integrated         -inf LUFS"), std::string::npos);
  const std::string json = reportJson(r);
  EXPECT_NE(json.find("\"integrated_lufs\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"sample_peak_dbfs\": null"), std::string::npos) << json;
}

TEST(LevelReport, ShortTermLoudnessFollowsTheLevel) {
  // 6 s of a 1 kHz tone at -20 dBFS, then 6 s of silence: the 3 s window is full of tone at 5 s
  // and empty of it at 12 s.
  std::vector<int16_t> pcm;
  for (int f = 0; f < 12 * 44100; ++f) {
    const double v = f < 6 * 44100 ? 0.1 * std::sin(2 * std::numbers::pi * 1000 * f / 44100) : 0;
    pcm.push_back(static_cast<int16_t>(std::lround(v * 32767)));
    pcm.push_back(static_cast<int16_t>(std::lround(v * 32767)));
  }
  const std::vector<double> st = shortTermLoudness(pcm.data(), 12 * 44100, 4410);
  ASSERT_EQ(st.size(), 120u);
  // A stereo 1 kHz sine at -20 dBFS reads about -20 LUFS (the K filter is near 0 dB there, and
  // two channels add 3 dB to the -3 dB of a sine's RMS).
  EXPECT_NEAR(st[49], -20.0, 0.5);
  EXPECT_TRUE(std::isinf(st[119]) || st[119] < -70);
}

}  // namespace
}  // namespace corv::analysis

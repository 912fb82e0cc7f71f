// The mixer's meters: the master's programme figures equal the level report's for the same Blocks
// of a live session (measured on their own thread while the session renders), the short-term
// loudness of a track equals the level report's reading of the same signal, peaks and clips are
// what came since the last reading and name the track, the programme starts again when the
// transport starts, and the levels message carries all of it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "engine/base/fp_mode.h"
#include "engine/driver/render_driver.h"
#include "engine/live/live_session.h"
#include "tools/analysis/level_report.h"
#include "tools/analysis/short_term_meter.h"
#include "tools/songtool/song_compiler.h"
#include "tools/studio/meter_thread.h"
#include "tools/studio/mix_meters.h"

namespace corv::studio {
namespace {

constexpr double NEG_INF = -std::numeric_limits<double>::infinity();

// A Block made by hand: each track's mix and the output, the peaks as a session gives them.
struct HandBlock {
  std::vector<std::vector<float>> mixes;
  std::vector<float> output = std::vector<float>(BLOCK_SAMPLES, 0.0f);
  bool playing = true;
  bool started = false;  // the first Block of a play command

  explicit HandBlock(int tracks) : mixes(tracks, std::vector<float>(BLOCK_SAMPLES, 0.0f)) {}
  LiveBlock view() const {
    LiveBlock b;
    b.playing = playing;
    b.started = started;
    b.output = output.data();
    b.trackCount = static_cast<int>(mixes.size());
    for (size_t t = 0; t < mixes.size(); ++t) {
      b.trackMix[t] = mixes[t].data();
      float peak = 0;
      for (float x : mixes[t]) peak = std::max(peak, std::fabs(x));
      b.trackPeak[t] = peak;
    }
    return b;
  }
};

// 7 s of a tone whose level steps every 700 ms, as 16-bit values.
std::vector<int16_t> steppedTone() {
  std::vector<int16_t> pcm;
  for (int f = 0; f < 7 * 44100; ++f) {
    const double level = 0.05 * (1 + (f / 30870) % 5);
    const double v = level * std::sin(2 * std::numbers::pi * 440 * f / 44100.0);
    pcm.push_back(static_cast<int16_t>(std::lround(v * 32767)));
    pcm.push_back(static_cast<int16_t>(std::lround(v * 0.5 * 32767)));
  }
  return pcm;
}

TEST(ShortTermMeter, ReadsAsTheLevelReportAtEachStep) {
  const std::vector<int16_t> pcm = steppedTone();
  const int64_t frames = static_cast<int64_t>(pcm.size() / 2);
  const std::vector<double> expected =
      analysis::shortTermLoudness(pcm.data(), frames, analysis::ShortTermMeter::STEP_FRAMES);
  // Fed in Blocks, as 16-bit values and as the floats they stand for (what a track's mix is).
  analysis::ShortTermMeter fromPcm;
  analysis::ShortTermMeter fromFloats;
  std::vector<double> gotPcm;
  std::vector<double> gotFloats;
  std::vector<float> floats(BLOCK_SAMPLES);
  for (int64_t f = 0; f + BLOCK_FRAMES <= frames; f += BLOCK_FRAMES) {
    const int16_t* block = pcm.data() + 2 * f;
    for (int i = 0; i < BLOCK_SAMPLES; ++i) floats[i] = block[i] / 32768.0f;
    const int64_t before = fromPcm.steps();
    fromPcm.addPcm(block, BLOCK_FRAMES);
    fromFloats.add(floats.data(), BLOCK_FRAMES);
    if (fromPcm.steps() > before) {
      gotPcm.push_back(fromPcm.lufs());
      gotFloats.push_back(fromFloats.lufs());
    }
  }
  ASSERT_GE(expected.size(), 60u);
  ASSERT_EQ(gotPcm.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(gotPcm[i], expected[i], 1e-9) << "step " << i;
    EXPECT_NEAR(gotFloats[i], expected[i], 1e-9) << "step " << i;
  }
  analysis::ShortTermMeter silent;
  std::vector<float> zeros(2 * 44100, 0.0f);
  silent.add(zeros.data(), 44100);
  EXPECT_EQ(silent.lufs(), NEG_INF);
}

// The example song played from its start in a live session, its Blocks measured on the meter
// thread while the session renders (in the render thread's rounding mode), against a LevelMeter
// fed the same Blocks here.
TEST(MixMeters, MasterFiguresEqualTheLevelReportForTheSameBlocks) {
  songtool::Diagnostics diag("minimal.yaml");
  const auto song = songtool::compileSongFile(
      std::string(CORV_SOURCE_DIR) + "/songs/examples/minimal.yaml", diag);
  ASSERT_TRUE(song.ok());
  LiveOptions options;
  options.workerCount = 2;
  options.awakeThreads = 2;
  options.playing = true;
  auto session =
      LiveSession::open(song->bytes, SongLabels{song->trackNames, song->moduleNames}, options);
  ASSERT_TRUE(session.ok()) << session.status().toString();
  constexpr int BLOCKS = 2400;  // 8.2 s: the order list and into its second pass
  std::vector<float> output;
  std::vector<float> trackPeaks;
  MeterThread meters(BLOCKS);  // room for every Block: none is dropped however slow the test runs
  {
    ScopedEngineRounding rounding;
    (*session)->render(BLOCKS, [&](const LiveBlock& b) {
      meters.push(b);
      output.insert(output.end(), b.output, b.output + BLOCK_SAMPLES);
      trackPeaks.push_back(b.trackPeak[0]);
    });
  }
  meters.drain();
  ASSERT_EQ(meters.dropped(), 0);
  const MixReading reading = meters.take();

  analysis::LevelMeter reference;
  std::vector<int16_t> pcm(output.size());
  for (size_t i = 0; i < output.size(); ++i) {
    pcm[i] = static_cast<int16_t>(storedSampleValue(output[i]));
  }
  reference.add(output.data(), pcm.data(), BLOCKS * BLOCK_FRAMES);
  const analysis::LevelReport want = reference.report();
  const analysis::LevelReport& got = reading.programme;
  EXPECT_EQ(got.frames, want.frames);
  EXPECT_EQ(got.integratedLufs, want.integratedLufs);
  EXPECT_EQ(got.truePeakDbtp, want.truePeakDbtp);
  EXPECT_EQ(got.samplePeakDbfs, want.samplePeakDbfs);
  EXPECT_EQ(got.clippedSamples, want.clippedSamples);
  EXPECT_TRUE(std::isfinite(want.integratedLufs));

  EXPECT_EQ(reading.blocks, BLOCKS);
  ASSERT_EQ(reading.tracks.size(), song->trackNames.size());
  float peak0 = 0;
  for (float p : trackPeaks) peak0 = std::max(peak0, p);
  EXPECT_EQ(reading.tracks[0].peak, peak0);
  EXPECT_TRUE(std::isfinite(reading.tracks[0].shortTermLufs));
  // The master's short-term loudness is the output's, read as the level report reads it.
  const std::vector<double> shortTerm = analysis::shortTermLoudness(
      pcm.data(), BLOCKS * BLOCK_FRAMES, analysis::ShortTermMeter::STEP_FRAMES);
  EXPECT_NEAR(reading.master.shortTermLufs, shortTerm.back(), 1e-9);
}

TEST(MixMeters, PeaksAndClipsAreThoseSinceTheLastReadingAndNameTheTrack) {
  MixMeters meters;
  HandBlock quiet(3);
  quiet.mixes[0][7] = 0.25f;
  quiet.output[7] = 0.25f;
  HandBlock loud(3);
  loud.mixes[1][10] = -1.0f;  // track 1 reaches full scale (a negative sample counts too)
  loud.mixes[2][11] = 0.999f;
  loud.output[10] = 1.0f;  // 32767 at 16 bits: the output's largest value, not clipped

  meters.add(quiet.view());
  meters.add(loud.view());
  MixReading r = meters.read();
  ASSERT_EQ(r.tracks.size(), 3u);
  EXPECT_EQ(r.tracks[0].peak, 0.25f);
  EXPECT_EQ(r.tracks[1].peak, 1.0f);
  EXPECT_FALSE(r.tracks[0].clipped);
  EXPECT_TRUE(r.tracks[1].clipped);
  EXPECT_FALSE(r.tracks[2].clipped);
  EXPECT_EQ(r.master.peak, 1.0f);
  EXPECT_FALSE(r.master.clipped);
  EXPECT_EQ(r.programme.clippedSamples, 0);

  // The next reading starts afresh; an output past 16 bits clips the master.
  HandBlock over(3);
  over.output[3] = 1.0001f;
  over.output[4] = -1.5f;
  meters.add(quiet.view());
  meters.add(over.view());
  r = meters.read();
  EXPECT_EQ(r.tracks[1].peak, 0.0f);
  EXPECT_FALSE(r.tracks[1].clipped);
  EXPECT_TRUE(r.master.clipped);
  EXPECT_EQ(r.master.peak, 1.5f);
  EXPECT_EQ(r.programme.clippedSamples, 2);
  meters.add(quiet.view());
  r = meters.read();
  EXPECT_FALSE(r.master.clipped);  // no new clipped sample since the last reading
  EXPECT_EQ(r.programme.clippedSamples, 2);
}

TEST(MixMeters, TheProgrammeStartsAgainWithEachPlayCommand) {
  MixMeters meters;
  HandBlock block(1);
  for (int i = 0; i < BLOCK_SAMPLES; ++i) block.output[i] = block.mixes[0][i] = 0.1f * (i % 7);
  block.playing = false;  // an audition while stopped
  for (int b = 0; b < 10; ++b) meters.add(block.view());
  EXPECT_EQ(meters.read().programme.frames, 10 * BLOCK_FRAMES);
  block.playing = true;
  for (int b = 0; b < 4; ++b) {
    block.started = b == 0;
    meters.add(block.view());
  }
  EXPECT_EQ(meters.read().programme.frames, 4 * BLOCK_FRAMES);
  // A play command while playing (from another row) starts a programme too.
  for (int b = 0; b < 3; ++b) {
    block.started = b == 0;
    meters.add(block.view());
  }
  EXPECT_EQ(meters.read().programme.frames, 3 * BLOCK_FRAMES);
  block.started = false;
  block.playing = false;  // the tail after a stop still counts
  meters.add(block.view());
  EXPECT_EQ(meters.read().programme.frames, 4 * BLOCK_FRAMES);
  meters.restartProgramme();
  meters.add(block.view());
  EXPECT_EQ(meters.read().programme.frames, BLOCK_FRAMES);
}

TEST(MixMeters, LevelsMessage) {
  MixReading r;
  r.blocks = 294;
  r.tracks = {{0.5f, -23.456, false}, {0.0f, NEG_INF, false}, {1.0f, -3.0, true}};
  r.master = {0.25f, -14.0, true};
  r.programme.frames = 44100 * 3 / 2;
  r.programme.integratedLufs = -15.234;
  r.programme.truePeakDbtp = NEG_INF;
  r.programme.clippedSamples = 12;
  const nlohmann::json j = levelsJson(r);
  EXPECT_EQ(j.dump(),
            R"({"blocks":294,"clipped":[2],)"
            R"("master":{"clip":true,"clippedSamples":12,"integrated":-15.23,"peak":-12.04,)"
            R"("seconds":1.5,"shortTerm":-14.0,"truePeak":null},)"
            R"("tracks":[{"clip":false,"peak":-6.02,"shortTerm":-23.46},)"
            R"({"clip":false,"peak":null,"shortTerm":null},)"
            R"({"clip":true,"peak":0.0,"shortTerm":-3.0}],"type":"levels"})");
}

}  // namespace
}  // namespace corv::studio

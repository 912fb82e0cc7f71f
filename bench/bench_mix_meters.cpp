// The mixer's meters on the carried song (17 tracks): what measuring one Block costs beside what
// rendering it costs, what the render thread pays to hand a Block to the meter thread, what a
// reading costs after a long programme, and the short-term reading a meter makes every 100 ms
// against libebur128's own 3 s reading (which the meters avoid).
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/fp_mode.h"
#include "engine/live/live_session.h"
#include "tools/analysis/short_term_meter.h"
#include "tools/songtool/song_compiler.h"
#include "tools/studio/meter_thread.h"
#include "tools/studio/mix_meters.h"

namespace {

using namespace corv;
using corv::studio::MeterThread;
using corv::studio::MixMeters;

constexpr int CAPTURED_BLOCKS = 2048;  // 7 s
constexpr int SKIPPED_BLOCKS = 4096;   // the song's first 14 s, where fewer tracks play

std::unique_ptr<LiveSession> carriedSession() {
  songtool::Diagnostics diag("corvalune.yaml");
  const auto song =
      songtool::compileSongFile(std::string(CORV_SOURCE_DIR) + "/songs/corvalune.yaml", diag);
  if (!song) throw std::runtime_error("the carried song does not compile");
  LiveOptions options;
  options.playing = true;
  auto session =
      LiveSession::open(song->bytes, SongLabels{song->trackNames, song->moduleNames}, options);
  if (!session.ok()) throw std::runtime_error(session.status().toString());
  return std::move(*session);
}

// Blocks of the carried song as LiveBlock hands them over, kept.
struct Captured {
  int trackCount = 0;
  std::vector<std::vector<float>> output;
  std::vector<std::vector<std::vector<float>>> mixes;
  std::vector<std::vector<float>> peaks;

  LiveBlock view(size_t b) const {
    LiveBlock v;
    v.index = static_cast<int64_t>(b);
    v.playing = true;
    v.output = output[b].data();
    v.trackCount = trackCount;
    for (int t = 0; t < trackCount; ++t) {
      v.trackMix[t] = mixes[b][static_cast<size_t>(t)].data();
      v.trackPeak[t] = peaks[b][static_cast<size_t>(t)];
    }
    return v;
  }
};

const Captured& captured() {
  static const Captured c = [] {
    Captured c;
    auto session = carriedSession();
    ScopedEngineRounding rounding;
    session->render(SKIPPED_BLOCKS, [](const LiveBlock&) {});
    session->render(CAPTURED_BLOCKS, [&c](const LiveBlock& b) {
      c.trackCount = b.trackCount;
      c.output.emplace_back(b.output, b.output + BLOCK_SAMPLES);
      std::vector<std::vector<float>> mixes;
      std::vector<float> peaks;
      for (int t = 0; t < b.trackCount; ++t) {
        mixes.emplace_back(b.trackMix[t], b.trackMix[t] + BLOCK_SAMPLES);
        peaks.push_back(b.trackPeak[t]);
      }
      c.mixes.push_back(std::move(mixes));
      c.peaks.push_back(std::move(peaks));
    });
    return c;
  }();
  return c;
}

// For comparison: the session rendering the carried song, per Block.
void BM_RenderCarriedSongBlock(benchmark::State& state) {
  auto session = carriedSession();
  ScopedEngineRounding rounding;
  session->render(SKIPPED_BLOCKS, [](const LiveBlock&) {});
  for (auto _ : state) session->render(1, [](const LiveBlock& b) { benchmark::DoNotOptimize(b); });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderCarriedSongBlock)->Unit(benchmark::kMicrosecond);

// Every track's and the master's meters and the programme figures, per Block (on the meter thread).
void BM_MeasureBlock(benchmark::State& state) {
  const Captured& c = captured();
  MixMeters meters;
  size_t b = 0;
  for (auto _ : state) {
    meters.add(c.view(b));
    b = (b + 1) % c.output.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["tracks"] = c.trackCount;
}
BENCHMARK(BM_MeasureBlock)->Unit(benchmark::kMicrosecond);

// What the render thread pays per Block: the copy into the meter thread's ring, which the meter
// thread empties meanwhile as it does in the studio (half a ring of Blocks per iteration, then a
// pause until it has measured them: no Block is dropped).
void BM_HandOverBlock(benchmark::State& state) {
  const Captured& c = captured();
  MeterThread meters;
  constexpr int PER_ITERATION = MeterThread::DEFAULT_RING_BLOCKS / 2;
  size_t b = 0;
  for (auto _ : state) {
    for (int i = 0; i < PER_ITERATION; ++i) {
      meters.push(c.view(b));
      b = (b + 1) % c.output.size();
    }
    state.PauseTiming();
    meters.drain();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * PER_ITERATION);
  state.counters["dropped"] = static_cast<double>(meters.dropped());
}
BENCHMARK(BM_HandOverBlock)->Unit(benchmark::kMicrosecond);

// A reading (30 a second in the studio) after `range(0)` minutes of programme.
void BM_ReadAfterMinutes(benchmark::State& state) {
  const Captured& c = captured();
  MixMeters meters;
  const int64_t blocks = state.range(0) * 60 * SAMPLE_RATE / BLOCK_FRAMES;
  for (int64_t b = 0; b < blocks; ++b) meters.add(c.view(static_cast<size_t>(b) % c.output.size()));
  for (auto _ : state) benchmark::DoNotOptimize(meters.read());
}
BENCHMARK(BM_ReadAfterMinutes)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

constexpr int STEP_PART = 147;  // a step is 30 of these, each within a Block

// One meter's reading each 100 ms: a ShortTermMeter's step against ebur128_loudness_shortterm
// over a 3 s window (with the K-weighting of the 100 ms of signal in both).
void BM_ShortTermStep(benchmark::State& state) {
  const Captured& c = captured();
  analysis::ShortTermMeter meter;
  size_t b = 0;
  for (auto _ : state) {
    for (int64_t f = 0; f < analysis::ShortTermMeter::STEP_FRAMES; f += STEP_PART) {
      meter.add(c.output[b].data(), STEP_PART);
    }
    b = (b + 1) % c.output.size();
    benchmark::DoNotOptimize(meter.lufs());
  }
}
BENCHMARK(BM_ShortTermStep)->Unit(benchmark::kMicrosecond);

void BM_Ebur128ShortTermStep(benchmark::State& state) {
  const Captured& c = captured();
  ebur128_state* st = ebur128_init(2, SAMPLE_RATE, EBUR128_MODE_S);
  size_t b = 0;
  for (auto _ : state) {
    for (int64_t f = 0; f < analysis::ShortTermMeter::STEP_FRAMES; f += STEP_PART) {
      ebur128_add_frames_float(st, c.output[b].data(), STEP_PART);
    }
    b = (b + 1) % c.output.size();
    double v = 0;
    ebur128_loudness_shortterm(st, &v);
    benchmark::DoNotOptimize(v);
  }
  ebur128_destroy(&st);
}
BENCHMARK(BM_Ebur128ShortTermStep)->Unit(benchmark::kMicrosecond);

}  // namespace

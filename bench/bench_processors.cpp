// Cost of one Block (150 samples) of each processor kind for one voice, inputs driven by a fixed
// signal. Run on the calling thread (no denormal flushing), with engine rounding.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/graph/instrument.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/voice_context.h"

namespace corv {
namespace {

constexpr uint32_t KIND_SOURCE = 520;  // no evaluation: returns the buffer it holds

struct Rig {
  Module module;
  Module source;
  Module modulation;
  VoiceContext ctx;

  Rig(uint32_t kind, std::initializer_list<std::pair<int, float>> params, bool modulated) {
    setEngineRounding();
    initSignalBuffers();
    module.kind = kind;
    for (auto [k, x] : params) module.params[k].value = x;
    initModule(module, true, InitContext{1});
    source.kind = KIND_SOURCE;
    modulation.kind = KIND_SOURCE;
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      source.output[i] = 0.5f * std::sin(0.05 * i) + 0.25f * std::sin(0.31 * i);
      modulation.output[i] = 0.5f + 0.5f * std::sin(0.02 * i);
    }
    module.inputs[0] = &source;
    if (modulated) module.inputs[1] = &modulation;
    ctx.gate = OneSignal();
  }

  void run(benchmark::State& state) {
    for (auto _ : state) {
      ++ctx.stamp;
      benchmark::DoNotOptimize(evaluate(module, ctx));
    }
    state.SetItemsProcessed(state.iterations() * BLOCK_FRAMES);
  }
};

void BM_Filter(benchmark::State& state) {
  Rig r(KIND_FILTER, {{0, 0.0f}, {1, 1200.0f}, {2, 60.0f}, {3, 400.0f}}, state.range(0) != 0);
  r.run(state);
}
BENCHMARK(BM_Filter)->Arg(0)->Arg(1)->ArgName("cutoff_modulated");

void BM_Equalizer(benchmark::State& state) {
  Rig r(KIND_EQUALIZER, {}, false);
  for (int k = 0; k < 8; ++k) {
    r.module.params[k].value = k < state.range(0) ? float(k % 3) : -1.0f;
    r.module.params[8 + k].value = 100.0f * (k + 1);
    r.module.params[16 + k].value = 3.0f;
  }
  initModule(r.module, true, InitContext{1});
  r.run(state);
}
BENCHMARK(BM_Equalizer)->Arg(1)->Arg(8)->ArgName("bands");

void BM_Comb(benchmark::State& state) {
  Rig r(KIND_COMB, {{0, 200.0f}, {1, 0.3f}, {2, 0.99f}}, false);
  r.run(state);
}
BENCHMARK(BM_Comb);

void BM_Delay(benchmark::State& state) {
  Rig r(KIND_DELAY, {{0, 0.2f}, {1, 0.001f}, {2, 0.6f}, {3, 1.0f}}, true);
  r.run(state);
}
BENCHMARK(BM_Delay);

void BM_Chorus(benchmark::State& state) {
  Rig r(KIND_CHORUS,
        {{0, 3.0f},
         {1, float(state.range(0))},
         {3, 400.0f},
         {4, 0.3f},
         {5, 2.0f},
         {6, 0.5f},
         {7, 0.5f},
         {8, 0.5f}},
        false);
  r.run(state);
}
BENCHMARK(BM_Chorus)->Arg(1)->Arg(8)->ArgName("taps");

void BM_Reverb(benchmark::State& state) {
  Rig r(KIND_REVERB, {{0, 1.0f}, {1, 1.0f}, {2, 0.8f}, {3, 0.5f}, {4, 0.5f}, {5, 0.5f}}, false);
  r.run(state);
}
BENCHMARK(BM_Reverb);

void BM_Compressor(benchmark::State& state) {
  Rig r(KIND_COMPRESSOR, {{0, -24.0f}, {1, 0.25f}, {2, 1.0f}, {3, 80.0f}}, true);
  r.run(state);
}
BENCHMARK(BM_Compressor);

void BM_Distortion(benchmark::State& state) {
  Rig r(KIND_DISTORTION, {{0, float(state.range(0))}, {1, 2.0f}, {2, 3.0f}, {3, 0.5f}}, false);
  r.run(state);
}
BENCHMARK(BM_Distortion)->DenseRange(0, 3)->ArgName("curve");

}  // namespace
}  // namespace corv

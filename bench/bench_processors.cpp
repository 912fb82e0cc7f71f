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
#include "engine/modules/delay_lines.h"
#include "engine/modules/dynamics.h"
#include "engine/modules/equalizer.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/filter.h"
#include "engine/modules/reverb.h"
#include "engine/modules/routing.h"
#include "engine/modules/voice_context.h"

namespace corv {
namespace {

constexpr uint32_t KIND_SOURCE = 520;  // no evaluation: returns the buffer it holds

struct Rig {
  Module module;
  Module source;
  Module modulation;
  VoiceContext ctx;

  Rig(uint32_t kind, std::initializer_list<ParamValue> params, bool modulated) {
    setEngineRounding();
    initSignalBuffers();
    module.kind = kind;
    for (const ParamValue& p : params) module.params[p.index].value = p.value;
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

// 0: unmodulated; 1: cutoff modulated, a new design every sample; 2: resonance modulation held at
// a value whose double is no float, so every sample redesigns from the same arguments.
void BM_Filter(benchmark::State& state) {
  Rig r(KIND_FILTER,
        {{FilterParam::Type, 0.0f},
         {FilterParam::Cutoff, 1200.0f},
         {FilterParam::Resonance, 60.0f},
         {FilterParam::CutoffModDepth, 400.0f},
         {FilterParam::ResonanceModDepth, 30.0f}},
        state.range(0) == 1);
  if (state.range(0) == 2) {
    for (float& x : r.modulation.output) x = 0.3f;
    r.module.inputs[2] = &r.modulation;
  }
  r.run(state);
}
BENCHMARK(BM_Filter)->DenseRange(0, 2)->ArgName("modulation");

void BM_Equalizer(benchmark::State& state) {
  Rig r(KIND_EQUALIZER, {}, false);
  for (int k = 0; k < 8; ++k) {
    using P = EqualizerParam;
    r.module.params[indexOf(nth(P::Type0, k))].value = k < state.range(0) ? float(k % 3) : -1.0f;
    r.module.params[indexOf(nth(P::Freq0, k))].value = 100.0f * (k + 1);
    r.module.params[indexOf(nth(P::Gain0, k))].value = 3.0f;
  }
  initModule(r.module, true, InitContext{1});
  r.run(state);
}
BENCHMARK(BM_Equalizer)->Arg(1)->Arg(8)->ArgName("bands");

void BM_Comb(benchmark::State& state) {
  Rig r(KIND_COMB,
        {{CombParam::Length, 200.0f}, {CombParam::Damping, 0.3f}, {CombParam::Feedback, 0.99f}},
        false);
  r.run(state);
}
BENCHMARK(BM_Comb);

void BM_Delay(benchmark::State& state) {
  Rig r(KIND_DELAY,
        {{DelayParam::Time, 0.2f},
         {DelayParam::ModDepth, 0.001f},
         {DelayParam::Gain, 0.6f},
         {DelayParam::Mode, 1.0f}},
        true);
  r.run(state);
}
BENCHMARK(BM_Delay);

// Taps, voices playing together (their LFO phases run in step, so they share their sines) and the
// base delay: at 400 samples some taps read what the same Block wrote (sample by sample), at 700
// none does (tap by tap).
void BM_Chorus(benchmark::State& state) {
  Rig r(KIND_CHORUS,
        {{ChorusParam::Seed, 3.0f},
         {ChorusParam::Taps, float(state.range(0))},
         {ChorusParam::Delay, float(state.range(2))},
         {ChorusParam::Depth, 0.3f},
         {ChorusParam::Rate, 2.0f},
         {ChorusParam::DelaySpread, 0.5f},
         {ChorusParam::DepthSpread, 0.5f},
         {ChorusParam::RateSpread, 0.5f}},
        false);
  const int voices = int(state.range(1));
  initModule(r.module, false, InitContext{voices});
  for (auto _ : state) {
    for (int v = 0; v < voices; ++v) {
      ++r.ctx.stamp;
      r.ctx.voice = v;
      benchmark::DoNotOptimize(evaluate(r.module, r.ctx));
    }
  }
  state.SetItemsProcessed(state.iterations() * BLOCK_FRAMES * voices);
}
BENCHMARK(BM_Chorus)
    ->Args({1, 1, 400})
    ->Args({8, 1, 400})
    ->Args({3, 4, 400})
    ->Args({3, 4, 700})
    ->ArgNames({"taps", "voices", "delay"});

void BM_Reverb(benchmark::State& state) {
  Rig r(KIND_REVERB,
        {{ReverbParam::Wet, 1.0f},
         {ReverbParam::Room, 1.0f},
         {ReverbParam::CombFeedback, 0.8f},
         {ReverbParam::AllpassFeedback, 0.5f},
         {ReverbParam::Damping, 0.5f},
         {ReverbParam::Mix, 0.5f}},
        false);
  r.run(state);
}
BENCHMARK(BM_Reverb);

void BM_Compressor(benchmark::State& state) {
  Rig r(KIND_COMPRESSOR,
        {{CompressorParam::Threshold, -24.0f},
         {CompressorParam::Slope, 0.25f},
         {CompressorParam::Attack, 1.0f},
         {CompressorParam::Release, 80.0f}},
        true);
  r.run(state);
}
BENCHMARK(BM_Compressor);

void BM_Distortion(benchmark::State& state) {
  Rig r(KIND_DISTORTION,
        {{DistortionParam::Curve, float(state.range(0))},
         {DistortionParam::Amount, 2.0f},
         {DistortionParam::Pregain, 3.0f},
         {DistortionParam::Gain, 0.5f}},
        false);
  r.run(state);
}
BENCHMARK(BM_Distortion)->DenseRange(0, 3)->ArgName("curve");

// The signed power: 0 with operands held over the Block, 1 with a new base every sample.
void BM_MathPower(benchmark::State& state) {
  Rig r(KIND_MATH,
        {{MathParam::Operation, 2.0f}, {MathParam::GainA, 1.0f}, {MathParam::GainB, 1.0f}}, true);
  if (state.range(0) == 0) {
    for (float& x : r.source.output) x = 0.7f;
    for (float& x : r.modulation.output) x = 1.5f;
  }
  r.run(state);
}
BENCHMARK(BM_MathPower)->DenseRange(0, 1)->ArgName("changing");

// Four inputs summed with their gains, and a product of two signals: element-wise mixing.
void BM_MixerAndMultiply(benchmark::State& state) {
  Rig mixer(KIND_MIXER, {}, true);
  for (int k = 0; k < 4; ++k) {
    mixer.module.params[indexOf(nth(MixerParam::Gain0, k))].value = 0.3f * float(k + 1);
    mixer.module.inputs[k] = k % 2 ? &mixer.modulation : &mixer.source;
  }
  Rig multiply(KIND_MULTIPLY, {}, true);
  for (auto _ : state) {
    ++mixer.ctx.stamp;
    ++multiply.ctx.stamp;
    benchmark::DoNotOptimize(evaluate(mixer.module, mixer.ctx));
    benchmark::DoNotOptimize(evaluate(multiply.module, multiply.ctx));
  }
  state.SetItemsProcessed(state.iterations() * BLOCK_FRAMES * 2);
}
BENCHMARK(BM_MixerAndMultiply);

}  // namespace
}  // namespace corv

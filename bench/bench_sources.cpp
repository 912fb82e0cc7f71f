// Sound-source kinds: their load-time builds (SawTables, a pad wavetable, a Sampler pre-render)
// and the per-Block cost of evaluating each of them for one voice.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/graph/instrument.h"
#include "engine/modules/envelope.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/noise.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/pad_wavetable.h"
#include "engine/modules/routing.h"
#include "engine/modules/sampler.h"

namespace corv {
namespace {

// Owns each added module on the heap, so a Module& from add stays valid as the vector grows;
// inputs are wired by address and depend on that.
struct Rig {
  std::vector<std::unique_ptr<Module>> modules;
  VoiceContext ctx;

  // Engine rounding and the shared signal buffers are set before any module exists, since add
  // initialises each module at once. The gate is held on, and sends and mix input are silent, for
  // every kind evaluated here.
  Rig() {
    setEngineRounding();
    initSignalBuffers();
    ctx.gate = OneSignal();
    ctx.sends = ZeroSignal();
    ctx.mixInput = ZeroSignal();
  }
  // Parameter values are written into their slots before initModule, so initialisation sees them
  // rather than the defaults; every module is initialised with InitContext{16}.
  Module& add(uint32_t kind, const std::vector<ParamValue>& params = {}) {
    modules.push_back(std::make_unique<Module>());
    Module& m = *modules.back();
    m.kind = kind;
    for (const ParamValue& p : params) m.params[p.index].value = p.value;
    initModule(m, true, InitContext{16});
    return m;
  }
  // Used as a constant input, for example 440 as the oscillator's frequency and 220 as the pad's;
  // filling output after add is enough because this kind's Block is never rewritten.
  Module& signal(float value) {
    Module& m = add(520);  // no evaluation: a fixed Block
    for (float& s : m.output) s = value;
    return m;
  }
  // Shared by the build and the per-Block pad benchmarks, so both measure the same wavetable.
  std::vector<ParamValue> padParams() {
    using P = PadWavetableParam;
    std::vector<ParamValue> p = {{P::Harmonics, 50},
                                 {P::Bandwidth, 40},
                                 {P::BandwidthScale, 0.5f},
                                 {P::Falloff, 1},
                                 {P::Seed, 7}};
    // Amplitudes fall as 1/(h+1): harmonic 1 at 1.0, harmonic 2 at 0.5, harmonic 50 at 0.02.
    for (int h = 0; h < 50; ++h) p.push_back({nth(P::Amp1, h), 1.0f / float(h + 1)});
    return p;
  }
};

void BM_SawTablesBuild(benchmark::State& state) {
  // A caller-owned buffer of SAW_TABLE_COUNT × SAW_TABLE_LENGTH floats, allocated once outside the
  // timed loop, so only the build is measured.
  std::vector<float> tables(size_t(SAW_TABLE_COUNT) * SAW_TABLE_LENGTH);
  for (auto _ : state) {
    buildSawTables(tables.data());
    benchmark::DoNotOptimize(tables.data());
  }
}
// Two iterations only, each a full build.
BENCHMARK(BM_SawTablesBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PadWavetableBuild(benchmark::State& state) {
  Rig rig;
  // The first build happens here, outside the timed loop; each iteration then rebuilds it with
  // initModule.
  Module& pad = rig.add(KIND_PAD_WAVETABLE, rig.padParams());
  // Each rebuild allocates its spectrum, transform output and plan again and frees them after.
  for (auto _ : state) initModule(pad, false, InitContext{16});
}
BENCHMARK(BM_PadWavetableBuild)->Unit(benchmark::kMillisecond);

void BM_SamplerPrerender(benchmark::State& state) {
  Rig rig;
  sawTable(1);  // built once per process: not part of a pre-render
  // A chain of pitch into oscillator, times an envelope, feeding the sampler's input 0; the
  // pre-render draws its sample from this chain.
  Module& pitch = rig.add(KIND_VOICE_PITCH, {{VoicePitchParam::Voice, 1}});
  Module& osc = rig.add(KIND_OSCILLATOR, {{OscillatorParam::Shape, 2},
                                          {OscillatorParam::PhaseReset, 1},
                                          {OscillatorParam::HarmonicLimit, 7}});
  Module& env = rig.add(KIND_ENVELOPE, {{EnvelopeParam::Attack, 0.1f},
                                        {EnvelopeParam::Decay, 0.5f},
                                        {EnvelopeParam::Sustain, 0.5f},
                                        {EnvelopeParam::Release, 0.2f},
                                        {EnvelopeParam::TimeScale, 1}});
  Module& mul = rig.add(KIND_MULTIPLY);
  Module& sampler = rig.add(KIND_SAMPLER, {{SamplerParam::Note, 9},
                                           {SamplerParam::Octave, 4},
                                           {SamplerParam::Length, 4.0f},  // 176,400 samples
                                           {SamplerParam::Window, 0.5f},
                                           {SamplerParam::Start, 0.1f},
                                           {SamplerParam::End, 0.9f},
                                           {SamplerParam::Loop, 1}});
  // Wiring is done only after every module is added, so the addresses taken are final.
  osc.inputs[0] = &pitch;
  mul.inputs[0] = &osc;
  mul.inputs[1] = &env;
  sampler.inputs[0] = &mul;
  // Each iteration runs the whole pre-render again over the configured length.
  for (auto _ : state) kSamplerKind.prerender(sampler, nullptr);
}
BENCHMARK(BM_SamplerPrerender)->Unit(benchmark::kMillisecond);

// One Block of one voice: a fresh stamp each time, so the kind is really evaluated.
void runBlocks(benchmark::State& state, Rig& rig, Module& m) {
  for (auto _ : state) {
    ++rig.ctx.stamp;
    benchmark::DoNotOptimize(evaluate(m, rig.ctx));
  }
  // Items are samples: 150 per evaluated Block.
  state.SetItemsProcessed(state.iterations() * BLOCK_FRAMES);
}

void BM_OscillatorBlock(benchmark::State& state) {
  Rig rig;
  // Built here so the first timed Block does not pay for the table, as in the pre-render
  // benchmark.
  sawTable(1);
  Module& m = rig.add(KIND_OSCILLATOR, {{OscillatorParam::Shape, float(state.range(0))},
                                        {OscillatorParam::PhaseReset, 1},
                                        {OscillatorParam::HarmonicLimit, 7}});
  m.inputs[0] = &rig.signal(440.0f);
  runBlocks(state, rig, m);
}
// Each of the four shapes is run with the same 440 input.
BENCHMARK(BM_OscillatorBlock)->ArgName("shape")->DenseRange(0, 3);

void BM_EnvelopeBlock(benchmark::State& state) {
  Rig rig;
  Module& m = rig.add(KIND_ENVELOPE, {{EnvelopeParam::Attack, 0.5f},
                                      {EnvelopeParam::Decay, 0.5f},
                                      {EnvelopeParam::Sustain, 0.5f},
                                      {EnvelopeParam::Release, 0.5f},
                                      {EnvelopeParam::TimeScale, 1},
                                      {EnvelopeParam::AttackCurve, 0.3f},
                                      {EnvelopeParam::DecayCurve, -0.3f},
                                      {EnvelopeParam::ReleaseCurve, 0.5f}});
  // 0: finished and silent; 1: a note restarted every Block, so the attack curve runs.
  rig.ctx.gate = state.range(0) == 0 ? ZeroSignal() : RestartSignal();
  runBlocks(state, rig, m);
}
BENCHMARK(BM_EnvelopeBlock)->ArgName("active")->DenseRange(0, 1);

void BM_NoiseBlock(benchmark::State& state) {
  Rig rig;
  // Colour 0 or 1 is the benchmark's argument, reported as "filtered".
  Module& m = rig.add(KIND_NOISE, {{NoiseParam::Colour, float(state.range(0))}});
  runBlocks(state, rig, m);
}
BENCHMARK(BM_NoiseBlock)->ArgName("filtered")->DenseRange(0, 1);

void BM_PadWavetableBlock(benchmark::State& state) {
  Rig rig;
  Module& m = rig.add(KIND_PAD_WAVETABLE, rig.padParams());
  m.inputs[0] = &rig.signal(220.0f);
  runBlocks(state, rig, m);
}
BENCHMARK(BM_PadWavetableBlock);

void BM_SamplerBlock(benchmark::State& state) {
  Rig rig;
  Module& src = rig.add(KIND_NOISE);
  // One flag sets both the Loop parameter and the rate signal wired below.
  const bool loop = state.range(0) != 0;
  Module& m = rig.add(KIND_SAMPLER, {{SamplerParam::Note, 9},
                                     {SamplerParam::Octave, 4},
                                     {SamplerParam::Length, 1.0f},
                                     {SamplerParam::Window, 0.5f},
                                     {SamplerParam::End, 1.0f},
                                     {SamplerParam::Loop, float(loop)},
                                     {SamplerParam::Restart, 1}});
  m.inputs[0] = &src;
  // The sample is pre-rendered from the noise source before timing; the module is then initialised
  // again so Blocks start from the rendered sample.
  kSamplerKind.prerender(m, nullptr);
  initModule(m, false, InitContext{16});
  // The one-shot voice is restarted by the gate and crawls, so it stays inside its segment.
  m.inputs[1] = &rig.signal(loop ? 523.25f : 0.01f);
  // Restart is set to 1, so the gate, held on by the Rig, restarts the voice.
  runBlocks(state, rig, m);
}
BENCHMARK(BM_SamplerBlock)->ArgName("loop")->DenseRange(0, 1);

}  // namespace
}  // namespace corv

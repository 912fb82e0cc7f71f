// Noise (kind 518): white noise from the Module's ParkMillerRng, shared by all voices in evaluation
// order, or a darker filtered noise made of three one-pole smoothed streams of 15-bit integers.
#include "engine/modules/noise.h"

#include <cstdint>

#include "engine/modules/park_miller_rng.h"
#include "engine/modules/voice_context.h"

namespace corv {
namespace {

constexpr const char* kColourNames[] = {"white", "filtered"};
constexpr ParamInfo kParams[] = {
    paramRow("colour", 0, 1, 1.0f, false, OnChange::Live, Unit::Plain, "noise colour",
             kColourNames),
};
static_assert(std::size(kParams) == indexOf(NoiseParam::Count));

constexpr uint32_t WHITE_SEED = 10;

// Uniform integers 0..32767 for the filtered noise. Each Noise Module owns one, reset at every
// initialisation, so renders never depend on which thread draws first (a process-wide rand()
// would). PCG32 (XSH-RR, 64-bit LCG state): full period, well distributed in its top bits, of
// which the 15 highest of the 32-bit output are kept.
struct Rand15 {
  uint64_t state;

  void seed() { state = 0x853c49e6748fea9bull; }
  int next() {
    uint64_t old = state;
    state = old * 6364136223846793005ull + 1442695040888963407ull;
    uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = static_cast<uint32_t>(old >> 59u);
    uint32_t out = (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    return static_cast<int>(out >> 17);
  }
};

struct Smoothers {
  float x, y, z;
};

struct NoiseState {
  ParkMillerRng white;  // one generator for the whole Module
  Rand15 rand;
  Smoothers voices[MAX_VOICES];
};

int voiceIndex(const VoiceContext& ctx) {
  return static_cast<unsigned>(ctx.voice) < unsigned(MAX_VOICES) ? ctx.voice : 0;
}

// One-pole low-pass step toward the new integer r: r + (prev - r) * k, stored in single precision.
float smooth(float prev, int r, float k) {
  return static_cast<float>(double(r) + (double(prev) - double(r)) * double(k));
}

void initNoise(Module& m, const InitContext&) {
  NoiseState& s = m.stateAs<NoiseState>();
  s.white.state = WHITE_SEED;
  s.rand.seed();
}

void evalNoise(Module& m) {
  NoiseState& s = m.stateAs<NoiseState>();
  if (m.param(NoiseParam::Colour) == 0.0f) {
    for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = s.white.nextSigned();
    return;
  }
  Smoothers& v = s.voices[voiceIndex(*m.context)];
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    v.x = smooth(v.x, s.rand.next(), 0.319f);
    v.y = smooth(v.y, s.rand.next(), 0.7756f);
    v.z = smooth(v.z, s.rand.next(), 0.9613f);
    // 2/32767 maps 0..32767 onto 0..2; subtracting the weights' sum removes the mean.
    double mix = double(v.x) * double(0.02109238f) + double(v.y) * double(0.07113478f) +
                 double(v.z) * double(0.6887356f);
    m.output[i] = static_cast<float>((mix * double(6.103702e-05f) - double(0.78096277f)) * 4.0);
  }
}

}  // namespace

constinit const KindInfo kNoiseKind = {
    .code = KIND_NOISE,
    .name = "Noise",
    .meaning = "white noise, or a darker noise of three smoothed random streams",
    .params = kParams,
    .eval = evalNoise,
    .init = initNoise,
};

}  // namespace corv

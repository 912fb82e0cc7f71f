// Chorus (kind 530): up to eight modulated taps into one line per voice, their delays, depths and
// LFO rates spread around the base values by a seeded PermutationRng. The output is the plain sum
// of the taps (no dry signal, no feedback); the line receives the input in n equal shares.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/base/numeric.h"
#include "engine/base/portable_math.h"
#include "engine/modules/delay_lines.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/permutation_rng.h"

namespace corv {

namespace {
// The initialisation draws each tap's delay, depth and rate from these; evaluation reads the taps.
constexpr OnChange TAPS = OnChange::Rebuild;
constexpr ParamInfo kParams[] = {
    paramRow("seed", 0, 65535, 1.0f, false, TAPS, Unit::Plain, "seed of the taps' random spread"),
    paramRow("taps", 0, 8, 1.0f, false, TAPS, Unit::Plain, "number of taps"),
    paramRow("unused", 0, 127, 0.0078125f, false, OnChange::Live, Unit::Plain,
             "read from the song, no effect"),
    paramRow("delay", 0, 2048, 1.0f, false, TAPS, Unit::Plain, "base delay, in samples"),
    paramRow("depth", 0, 127, 0.0078125f, false, TAPS, Unit::Plain,
             "modulation depth, as a fraction of each tap's delay"),
    paramRow("rate", 1, 255, 0.015625f, false, TAPS, Unit::Plain, "LFO rate, in radians per second")
        .explained("2 pi = 6.283 radians per second is one cycle a second: rate 1 = 0.16 Hz, "
                   "rate 3.14 about 0.5 Hz"),
    paramRow("delay_spread", 0, 127, 0.0078125f, false, TAPS, Unit::Plain,
             "spread of the tap delays"),
    paramRow("depth_spread", 0, 127, 0.0078125f, false, TAPS, Unit::Plain,
             "spread of the tap depths"),
    paramRow("rate_spread", 0, 127, 0.0078125f, false, TAPS, Unit::Plain,
             "spread of the LFO rates"),
};
static_assert(std::size(kParams) == indexOf(ChorusParam::Count));
constexpr InputInfo kInputs[] = {{"input", InputDefault::Zero, "audio signal"}};
static_assert(std::size(kInputs) == indexOf(ChorusInput::Count));

constexpr double INV_127 = 0.007874015718698502;  // float32 1/127
constexpr double INV_255 = 0.003921568859368563;  // float32 1/255
constexpr double TWO_PI = 6.283185307179586;
// 100 line lengths: keeps read positions positive; at this magnitude a float resolves quarters.
constexpr int32_t READ_OFFSET_SAMPLES = 100 * LINE_SAMPLES;
constexpr double READ_OFFSET = READ_OFFSET_SAMPLES;

int tapCount(const Module& m) {
  return imin(imax(truncToInt(m.param(ChorusParam::Taps)), 0), CHORUS_MAX_TAPS);
}

inline int32_t wrapIndex(int32_t k) {
  const int32_t r = k % LINE_SAMPLES;
  return r < 0 ? r + LINE_SAMPLES : r;
}

// Where a tap reads the line at write position p: two neighbouring samples and the fraction
// between them.
struct LineRead {
  int32_t idx, idx1;
  double frac;
};

// The float read position of a tap at write position p, offset to stay positive.
inline float readPosition(int32_t p, double sine, const ChorusTap& tap) {
  return static_cast<float>(
      (static_cast<double>(p) - (sine * tap.depth + static_cast<double>(tap.delay))) + READ_OFFSET);
}

inline LineRead tapRead(int32_t p, double sine, const ChorusTap& tap) {
  const float b = readPosition(p, sine, tap);
  // floor is truncation at and above 0, where the offset keeps every sane read (and saves a call).
  const int32_t q = b >= 0.0f ? truncToInt(b) : truncToInt(std::floor(static_cast<double>(b)));
  const int32_t idx = wrapIndex(q);
  return {idx, wrapIndex(idx + 1), static_cast<double>(b) - static_cast<double>(q)};
}

inline double readLine(const float* line, const LineRead& r) {
  const double a = line[r.idx];
  return a + (static_cast<double>(line[r.idx1]) - a) * r.frac;
}

// Each tap's reads of the whole Block, tap by tap, summed per sample in tap order into `sum`.
// This is the sample-by-sample result only if no read meets a position the Block writes before
// that read's sample (p0 + 1 .. p0 + i at sample i): false, and `sum` unusable, if one does (or
// if a read position is negative or NaN, which the sample loop then floors).
bool readTapsAhead(const ChorusState& s, const ChorusSineCache& sines, int n, int v,
                   float (&sum)[BLOCK_FRAMES]) {
  const ChorusVoiceState& voice = s.voices[v];
  const float* line = voice.line;
  for (float& x : sum) x = 0.0f;
  for (int k = 0; k < n; ++k) {
    const ChorusTap& tap = s.taps[k];
    const double* sine = sines.taps[k].sine;
    int32_t p = voice.writePosition;  // always inside the line
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      const float b = readPosition(p, sine[i], tap);
      if (!(b >= 0.0f)) return false;
      const int32_t q = truncToInt(b);
      // The read lies d samples before p (its neighbour one fewer): both before p0 + 1 while
      // d > i, unless d goes round the line.
      const int64_t d = int64_t{p} + READ_OFFSET_SAMPLES - q;
      if (d <= i || d >= LINE_SAMPLES) return false;
      // q is p - d plus a whole number of lines: its index is p - d, wrapped once at most.
      LineRead r{p - static_cast<int32_t>(d), 0, static_cast<double>(b) - static_cast<double>(q)};
      if (r.idx < 0) r.idx += LINE_SAMPLES;
      r.idx1 = r.idx + 1 == LINE_SAMPLES ? 0 : r.idx + 1;
      sum[i] = static_cast<float>(static_cast<double>(sum[i]) + readLine(line, r));
      p = p + 1 == LINE_SAMPLES ? 0 : p + 1;
    }
  }
  return true;
}
}  // namespace

constexpr std::span<const InputInfo> inputsOf(ChorusInput) { return kInputs; }

namespace {

void initChorus(Module& m, const InitContext& ic) {
  ChorusState& s = m.stateAs<ChorusState>();
  const int n = tapCount(m);
  PermutationRng rng;
  rng.seed(truncToInt(m.param(ChorusParam::Seed)));
  const double delay = m.param(ChorusParam::Delay), depth = m.param(ChorusParam::Depth),
               rate = m.param(ChorusParam::Rate);
  const double delaySpread = m.param(ChorusParam::DelaySpread),
               depthSpread = m.param(ChorusParam::DepthSpread),
               rateSpread = m.param(ChorusParam::RateSpread);
  for (int k = 0; k < n; ++k) {
    ChorusTap& tap = s.taps[k];
    const int r1 = rng.next();
    tap.delay = truncToInt(delay * (1.0 - delaySpread * (r1 - 127) * INV_127));
    const int r2 = rng.next();
    const float m0 = static_cast<float>(depth * (1.0 - depthSpread * r2 * INV_255));
    const int r3 = rng.next();
    const double tapRate = rate * (1.0 - rateSpread * (r3 - 127) * INV_127);
    tap.depth = static_cast<float>(static_cast<double>(tap.delay) * m0);
    tap.increment = static_cast<float>(tapRate * INV_SAMPLE_RATE_F);
  }
  m.extraAs<ChorusSineCache>();  // made once; what it holds stays true across re-initialisations
  // The LFO phases are left alone: they carry over a re-initialisation.
  s.voiceCount = lineVoiceCount(ic.loadingVoiceCount);
  for (int v = 0; v < s.voiceCount; ++v) {
    s.voices[v].line = m.zeroedBuffer(v, LINE_SAMPLES);
    s.voices[v].writePosition = 0;
  }
}

// The lines and the sine cache.
uint64_t chorusLoadBytes(const Module& m, int32_t voices) {
  return lineLoadBytes(m, voices) + sizeof(ChorusSineCache);
}

void evalChorus(Module& m) {
  const float* in = pullInput(m, ChorusInput::Audio);
  const int v = m.context->voice;
  ChorusState& s = m.stateAs<ChorusState>();
  float* out = m.output;
  if (v >= s.voiceCount) {
    std::memset(out, 0, BLOCK_FRAMES * sizeof(float));
    return;
  }
  ChorusSineCache& sines = static_cast<ChorusSineCache&>(*m.extra);  // made by initChorus
  ChorusVoiceState& voice = s.voices[v];
  float* line = voice.line;
  const int n = tapCount(m);
  const double share = static_cast<float>(n);
  for (int k = 0; k < n; ++k) {
    float& phase = s.taps[k].phase[v];
    phase = static_cast<float>(std::fmod(static_cast<double>(phase), TWO_PI));
    ChorusSineCache::Tap& c = sines.taps[k];
    const uint32_t startBits = std::bit_cast<uint32_t>(phase);
    const uint32_t incrementBits = std::bit_cast<uint32_t>(s.taps[k].increment);
    if (c.known && c.startBits == startBits && c.incrementBits == incrementBits) continue;
    c.known = 1;
    c.startBits = startBits;
    c.incrementBits = incrementBits;
    // The phases the loop below steps through, then their sines under one rounding-mode switch.
    double phases[BLOCK_FRAMES];
    float p = phase;
    for (double& x : phases) {
      x = p;
      p = p + s.taps[k].increment;
    }
    libm::sinEach(phases, c.sine, BLOCK_FRAMES);
    c.endPhase = p;
  }

  // The taps read the line as it was before this Block wherever their delay reaches past it,
  // which lets them run tap by tap; otherwise sample by sample, each sample's write first seen by
  // the next sample's reads.
  float sum[BLOCK_FRAMES];
  if (readTapsAhead(s, sines, n, v, sum)) {
    int32_t p = voice.writePosition;
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      const double xi = in[i];
      float fed = 0.0f;
      for (int k = 0; k < n; ++k) fed = static_cast<float>(static_cast<double>(fed) + xi / share);
      p = (p + 1) % LINE_SAMPLES;
      line[p] = fed;
      out[i] = sum[i];
    }
    voice.writePosition = p;
    for (int k = 0; k < n; ++k) s.taps[k].phase[v] = sines.taps[k].endPhase;
    return;
  }

  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const int32_t p = voice.writePosition;
    const int32_t newP = (p + 1) % LINE_SAMPLES;
    const double x = in[i];
    float sum = 0.0f;
    float fed = 0.0f;
    for (int k = 0; k < n; ++k) {
      ChorusTap& tap = s.taps[k];
      float& phase = tap.phase[v];
      phase = phase + tap.increment;
      sum = static_cast<float>(static_cast<double>(sum) +
                               readLine(line, tapRead(p, sines.taps[k].sine[i], tap)));
      fed = static_cast<float>(static_cast<double>(fed) + x / share);
    }
    voice.writePosition = newP;
    line[newP] = fed;
    out[i] = sum;
  }
}

}  // namespace

constinit const KindInfo kChorusKind = {
    .code = KIND_CHORUS,
    .name = "Chorus",
    .meaning = "up to eight modulated taps with seeded spreads of delay, depth and rate",
    .params = kParams,
    .inputs = kInputs,
    .eval = evalChorus,
    .init = initChorus,
    .keepsState = true,
    .loadBytes = chorusLoadBytes,
};

}  // namespace corv

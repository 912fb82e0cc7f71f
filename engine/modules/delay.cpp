// Delay (kind 529): one interpolated tap per voice with a modulatable delay time, either a plain
// delayed output (mode 0) or a feedback echo (mode 1). Write positions survive re-initialisation.
#include <cmath>
#include <cstring>

#include "engine/base/exact_remainder.h"
#include "engine/base/numeric.h"
#include "engine/modules/delay_lines.h"
#include "engine/modules/evaluate.h"

namespace corv {

namespace {
// Display names for the two values of the mode parameter, in value order.
constexpr const char* kModeNames[] = {"plain", "echo"};
// The time and mod_depth rows are in seconds; evalDelay turns the sum into samples by multiplying
// by 44100.
constexpr ParamInfo kParams[] = {
    paramRow("time", 1, 16384, 2.26757365e-05f, true, OnChange::Live, Unit::Seconds,
             "base delay time"),
    paramRow("mod_depth", 0, 255, 0.00392156886f, true, OnChange::Live, Unit::Seconds,
             "delay change per unit of the mod input"),
    paramRow("gain", 0, 127, 0.00787401572f, true, OnChange::Live, Unit::Gain,
             "echo feedback and wet level"),
    paramRow("mode", 0, 1, 1.0f, false, OnChange::Live, Unit::Plain,
             "plain: the delayed input; echo: repeats fed back with the gain", kModeNames),
};
static_assert(std::size(kParams) == indexOf(DelayParam::Count));
constexpr InputInfo kInputs[] = {
    {"input", InputDefault::Zero, "audio signal"},
    {"mod", InputDefault::Zero, "delay-time modulation"},
};
static_assert(std::size(kInputs) == indexOf(DelayInput::Count));

// 256 line lengths: keeps the read position's remainder argument positive below 128 s of delay.
constexpr double READ_OFFSET = 5644800.0;
constexpr double INV_LINE_SAMPLES = 1.0 / LINE_SAMPLES;  // the remainder's quotient guess

// Any read index into [0, LINE_SAMPLES), whatever the delay did to it.
inline int32_t wrapIndex(int32_t k) {
  // In-range indices skip the division.
  if (k >= 0 && k < LINE_SAMPLES) return k;
  // The C++ remainder keeps the dividend's sign, so -1 gives -1 and the next line lifts it to
  // 22049.
  const int32_t r = k % LINE_SAMPLES;
  return r < 0 ? r + LINE_SAMPLES : r;
}
}  // namespace

constexpr std::span<const InputInfo> inputsOf(DelayInput) { return kInputs; }

namespace {

// Only the lines are allocated here; write positions are left as they were.
void initDelay(Module& m, const InitContext& ic) {
  DelayState& s = m.stateAs<DelayState>();
  s.voiceCount = lineVoiceCount(ic.loadingVoiceCount);
  for (int v = 0; v < s.voiceCount; ++v) s.voices[v].line = m.zeroedBuffer(v, LINE_SAMPLES);
}

void evalDelay(Module& m) {
  const float* in = pullInput(m, DelayInput::Audio);
  const float* mod = pullInput(m, DelayInput::Mod);
  const int v = m.context->voice;
  DelayState& s = m.stateAs<DelayState>();
  float* out = m.output;
  // Voices beyond the loading voice count have no line and output silence.
  if (v >= s.voiceCount) {
    std::memset(out, 0, BLOCK_FRAMES * sizeof(float));
    return;
  }
  DelayVoiceState& voice = s.voices[v];
  float* line = voice.line;
  const double base = m.param(DelayParam::Time);
  const double depth = m.param(DelayParam::ModDepth);
  const double gain = m.param(DelayParam::Gain);
  // Any nonzero mode value counts as echo.
  const bool echo = m.param(DelayParam::Mode) != 0.0f;

  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    // Each sample reads relative to p, the position written by the previous sample, then writes at
    // newP.
    const uint32_t p = voice.writePosition;
    const uint32_t newP = (p + 1) % LINE_SAMPLES;
    // Delay in samples, e.g. base 0.01 s with mod 0 gives 441.
    const double delay = (static_cast<double>(mod[i]) * depth + base) * 44100.0;
    // Example: p = 100 and delay 441 give 100 - 441 + 5644800 = 5644459, whose remainder by 22050
    // is 21709, the same as 100 - 441 + 22050.
    const double g =
        fmodWhole((static_cast<double>(p) - delay) + READ_OFFSET, LINE_SAMPLES, INV_LINE_SAMPLES);
    // g is a remainder, at and above 0 (or NaN): floor is truncation there.
    const int32_t kRaw = g >= 0.0 ? truncToInt(g) : truncToInt(std::floor(g));
    const int32_t k = wrapIndex(kRaw);
    // Wrapped on its own so that kRaw = 22049 pairs with index 0.
    const int32_t k1 = wrapIndex(kRaw + 1);
    voice.writePosition = newP;
    const double a = line[k];
    // Linear interpolation between the two neighbours by the fractional part of g.
    const double o = a + (static_cast<double>(line[k1]) - a) * (g - static_cast<double>(kRaw));
    const float x = in[i];
    // Echo stores wet plus input, so each pass round the line scales a repeat by the gain again;
    // the output carries no dry input.
    if (echo) {
      const double wet = o * gain;
      line[newP] = static_cast<float>(wet + x);
      out[i] = static_cast<float>(wet);
    } else {
      // Plain mode stores the bare input and outputs the interpolated read.
      line[newP] = x;
      out[i] = static_cast<float>(o);
    }
  }
}

}  // namespace

// The load budget counts lineLoadBytes for this kind: one line per voice that gets one.
constinit const KindInfo kDelayKind = {
    .code = KIND_DELAY,
    .name = "Delay",
    .meaning = "one interpolated, modulatable tap per voice: plain delay or echo",
    .params = kParams,
    .inputs = kInputs,
    .eval = evalDelay,
    .init = initDelay,
    .keepsState = true,
    .loadBytes = lineLoadBytes,
};

}  // namespace corv

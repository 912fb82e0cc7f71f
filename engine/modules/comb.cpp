// Comb (kind 528): a plucked-string resonator. A rising gate edge clears the voice's line; the next
// Block copies L excitation samples into it, and from then on the line recirculates through a
// one-pole damping filter and a feedback gain with a loop length set by the frequency input.
#include <cmath>
#include <cstring>

#include "engine/base/numeric.h"
#include "engine/modules/delay_lines.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/flush_denormal.h"

namespace corv {

namespace {
constexpr ParamInfo kParams[] = {
    paramRow("length", 1, 2205, 1.0f, false, OnChange::Live, Unit::Plain,
             "excitation samples copied into the line after a trigger"),
    paramRow("damping", 0, 127, 0.0078125f, true, OnChange::Live, Unit::Plain,
             "one-pole smoothing coefficient of the loop"),
    paramRow("feedback", 768, 1023, 0.000977517106f, true, OnChange::Live, Unit::Plain,
             "loop feedback gain"),
};
static_assert(std::size(kParams) == indexOf(CombParam::Count));
constexpr InputInfo kInputs[] = {
    {"excitation", InputDefault::One, "signal copied into the line after a trigger"},
    {"frequency", InputDefault::One, "frequency in Hz: sets the loop length"},
    {"gate", InputDefault::Gate, "a rising edge clears the line and starts an excitation"},
};
static_assert(std::size(kInputs) == indexOf(CombInput::Count));
}  // namespace

constexpr std::span<const InputInfo> inputsOf(CombInput) { return kInputs; }

namespace {

void initComb(Module& m, const InitContext& ic) {
  CombState& s = m.stateAs<CombState>();
  s.voiceCount = lineVoiceCount(ic.loadingVoiceCount);
  for (int v = 0; v < s.voiceCount; ++v) {
    CombVoiceState& voice = s.voices[v];
    voice.line = m.zeroedBuffer(v, LINE_SAMPLES);
    voice.counter = COMB_IDLE_COUNTER;
    voice.position = 0;
  }
}

void evalComb(Module& m) {
  const float* excitation = pullInput(m, CombInput::Excitation);
  const float* frequency = pullInput(m, CombInput::Frequency);
  const float* gate = pullInput(m, CombInput::Gate);
  const int v = m.context->voice;
  CombState& s = m.stateAs<CombState>();
  float* out = m.output;
  if (v >= s.voiceCount) {
    std::memset(out, 0, BLOCK_FRAMES * sizeof(float));
    return;
  }
  CombVoiceState& voice = s.voices[v];
  float* line = voice.line;
  const int length = imin(truncToInt(m.param(CombParam::Length)), LINE_SAMPLES);
  const double damping = m.param(CombParam::Damping);
  const double feedback = m.param(CombParam::Feedback);

  // An excitation longer than the rest of the Block continues in the next one.
  int i = 0;
  if (voice.counter < length) {
    while (voice.counter < length && i < BLOCK_FRAMES) {
      // Silence first: a Comb fed by itself then copies the zero it has just written.
      out[i] = 0.0f;
      line[voice.counter] = static_cast<float>(flushDenormal(excitation[i]));
      ++voice.counter;
      ++i;
    }
    voice.position = 0;
    voice.h = 0.0f;
  }

  // Loop length from the first frequency sample only; 0 Hz, negative or absurd values give 0.
  int32_t len = truncToInt(std::floor((44100.0 / static_cast<double>(frequency[0]) + 0.5) + 0.5));
  len = imin(imax(len, 0), LINE_SAMPLES);

  for (int j = i; j < BLOCK_FRAMES; ++j) {
    if (m.gates[v].step(gate[j]) == 1) {
      voice.h = 0.0f;
      voice.counter = 0;
      voice.position = 0;
      std::memset(line, 0, LINE_SAMPLES * sizeof(float));
    }
    const double a = line[voice.position];
    voice.h = static_cast<float>((a + (voice.h - a) * damping) * feedback);
    line[voice.position] = voice.h;
    ++voice.position;
    if (voice.position >= len) voice.position = 0;
    out[j] = voice.h;
  }
}

}  // namespace

constinit const KindInfo kCombKind = {
    .code = KIND_COMB,
    .name = "Comb",
    .meaning = "plucked-string resonator: an excited delay line with damped feedback",
    .params = kParams,
    .inputs = kInputs,
    .eval = evalComb,
    .init = initComb,
    .loadBytes = lineLoadBytes,
};

}  // namespace corv

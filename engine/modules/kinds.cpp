#include "engine/modules/kinds.h"

#include <array>

#include "engine/modules/modules.h"

namespace corv {
namespace {

constexpr int32_t YES = 1;
constexpr int32_t NO = 0;

constexpr ParamInfo P(const char* name, int32_t min, int32_t max, float scale,
                      int32_t automatable) {
  return ParamInfo{name, ParamSpec{scale, min, max, automatable}};
}

// Parameter rows of each kind, in parameter order. Scales are the exact single-precision values.
constexpr ParamInfo kOutputParams[] = {
    P("send0_bus", 0, 7, 1.0f, NO),
    P("send1_bus", 0, 7, 1.0f, NO),
    P("send2_bus", 0, 7, 1.0f, NO),
    P("send3_bus", 0, 7, 1.0f, NO),
    P("send0_follows_volume", 0, 1, 1.0f, NO),
    P("send1_follows_volume", 0, 1, 1.0f, NO),
    P("send2_follows_volume", 0, 1, 1.0f, NO),
    P("send3_follows_volume", 0, 1, 1.0f, NO),
};
constexpr const char* kOutputInputs[] = {"left", "right", "send0", "send1", "send2", "send3"};

constexpr ParamInfo kOscillatorParams[] = {
    P("shape", 0, 3, 1.0f, NO),
    P("phase_offset", 0, 255, 0.00390625f, NO),
    P("phase_reset", 0, 1, 1.0f, NO),
    P("harmonic_limit", 0, 7, 1.0f, NO),
};
constexpr const char* kOscillatorInputs[] = {"frequency", "width"};

constexpr ParamInfo kEnvelopeParams[] = {
    P("unused", 0, 100, 0.01f, YES),        P("attack", 0, 100, 0.01f, YES),
    P("decay", 0, 100, 0.01f, YES),         P("sustain", 0, 100, 0.01f, YES),
    P("release", 0, 100, 0.01f, YES),       P("time_scale", 0, 127, 0.03125f, YES),
    P("attack_curve", -16, 16, 0.1f, YES),  P("decay_curve", -16, 16, 0.1f, YES),
    P("release_curve", -16, 16, 0.1f, YES), P("retrigger", 0, 1, 1.0f, NO),
    P("release_mode", 0, 1, 1.0f, NO),
};
constexpr const char* kEnvelopeInputs[] = {"gate"};

constexpr ParamInfo kReverbParams[] = {
    P("wet", 0, 16, 0.0625f, YES),
    P("room", 0, 255, 0.015625f, YES),
    P("comb_feedback", 0, 63, 0.0158730168f, YES),
    P("allpass_feedback", 0, 63, 0.0158730168f, YES),
    P("damping", 0, 63, 0.0158730168f, YES),
    P("mix", 0, 62, 0.0161290318f, YES),
};
constexpr const char* kAudioInput[] = {"input"};

constexpr ParamInfo kFilterParams[] = {
    P("type", 0, 2, 1.0f, NO),
    P("cutoff", 0, 10000, 1.0f, YES),
    P("resonance", 0, 99, 1.0f, YES),
    P("cutoff_mod_depth", -10000, 10000, 1.0f, NO),
    P("resonance_mod_depth", 0, 100, 1.0f, NO),
};
constexpr const char* kFilterInputs[] = {"input", "cutoff_mod", "resonance_mod"};

constexpr ParamInfo kMathParams[] = {
    P("operation", 0, 2, 1.0f, NO),        P("offset_a", -127, 127, 0.125f, YES),
    P("offset_b", -127, 127, 0.125f, YES), P("gain_a", -127, 127, 0.125f, YES),
    P("gain_b", -127, 127, 0.125f, YES),   P("blend", 0, 3, 1.0f, NO),
};
constexpr const char* kMathInputs[] = {"a", "b", "amount"};

constexpr ParamInfo kNoiseParams[] = {P("colour", 0, 1, 1.0f, NO)};

constexpr std::array<ParamInfo, 55> makePadParams() {
  constexpr const char* amps[50] = {
      "amp1",  "amp2",  "amp3",  "amp4",  "amp5",  "amp6",  "amp7",  "amp8",  "amp9",  "amp10",
      "amp11", "amp12", "amp13", "amp14", "amp15", "amp16", "amp17", "amp18", "amp19", "amp20",
      "amp21", "amp22", "amp23", "amp24", "amp25", "amp26", "amp27", "amp28", "amp29", "amp30",
      "amp31", "amp32", "amp33", "amp34", "amp35", "amp36", "amp37", "amp38", "amp39", "amp40",
      "amp41", "amp42", "amp43", "amp44", "amp45", "amp46", "amp47", "amp48", "amp49", "amp50"};
  std::array<ParamInfo, 55> rows{};
  rows[0] = P("harmonics", 1, 50, 1.0f, NO);
  rows[1] = P("bandwidth", 1, 127, 1.0f, NO);
  rows[2] = P("bandwidth_scale", -127, 127, 0.007874016f, NO);
  rows[3] = P("falloff", 0, 3, 1.0f, NO);
  for (int h = 0; h < 50; ++h) rows[4 + h] = P(amps[h], 0, 32767, 3.051851e-05f, NO);
  rows[54] = P("seed", 1, 64, 1.0f, NO);
  return rows;
}
constexpr std::array<ParamInfo, 55> kPadParams = makePadParams();
constexpr const char* kFrequencyInput[] = {"frequency"};

constexpr ParamInfo kSamplerParams[] = {
    P("note", 0, 11, 1.0f, NO),
    P("octave", 0, 9, 1.0f, NO),
    P("length", 0, 255, 0.015686275f, NO),
    P("window", 0, 255, 0.003921569f, NO),
    P("start", 0, 256, 0.003921569f, NO),
    P("end", 0, 256, 0.003921569f, NO),
    P("loop", 0, 1, 1.0f, NO),
    P("restart", 0, 1, 1.0f, NO),
};
constexpr const char* kSamplerInputs[] = {"source", "frequency", "gate", "offset"};

constexpr ParamInfo kVoicePitchParams[] = {P("unused", 0, 1, 1.0f, NO), P("voice", 0, 8, 1.0f, NO)};

constexpr ParamInfo kPitchParams[] = {P("mode", 0, 6, 1.0f, NO), P("amount", -100, 100, 1.0f, YES)};
constexpr const char* kPitchInputs[] = {"base", "mod"};

constexpr ParamInfo kConstantParams[] = {P("value", -2147483647, 2147483647, 0.001f, NO)};

constexpr ParamInfo kVoiceInputParams[] = {P("unused", 0, 65535, 1.0f, YES)};
constexpr const char* kVoiceInputInputs[] = {"voice0", "voice1", "voice2",
                                             "voice3", "voice4", "voice5"};

constexpr ParamInfo kCombParams[] = {
    P("length", 1, 2205, 1.0f, NO),
    P("damping", 0, 127, 0.0078125f, YES),
    P("feedback", 768, 1023, 0.000977517106f, YES),
};
constexpr const char* kCombInputs[] = {"excitation", "frequency", "gate"};

constexpr ParamInfo kDelayParams[] = {
    P("time", 1, 16384, 2.26757365e-05f, YES),
    P("mod_depth", 0, 255, 0.00392156886f, YES),
    P("gain", 0, 127, 0.00787401572f, YES),
    P("mode", 0, 1, 1.0f, NO),
};
constexpr const char* kDelayInputs[] = {"input", "mod"};

constexpr ParamInfo kChorusParams[] = {
    P("seed", 0, 65535, 1.0f, NO),
    P("taps", 0, 8, 1.0f, NO),
    P("unused", 0, 127, 0.0078125f, NO),
    P("delay", 0, 2048, 1.0f, NO),
    P("depth", 0, 127, 0.0078125f, NO),
    P("rate", 1, 255, 0.015625f, NO),
    P("delay_spread", 0, 127, 0.0078125f, NO),
    P("depth_spread", 0, 127, 0.0078125f, NO),
    P("rate_spread", 0, 127, 0.0078125f, NO),
};

constexpr ParamInfo kBusInputParams[] = {P("source", 0, 9, 1.0f, NO)};

constexpr std::array<ParamInfo, 32> makeEqualizerParams() {
  constexpr const char* names[32] = {
      "type0",  "type1",  "type2",  "type3",  "type4",  "type5",  "type6",  "type7",
      "freq0",  "freq1",  "freq2",  "freq3",  "freq4",  "freq5",  "freq6",  "freq7",
      "gain0",  "gain1",  "gain2",  "gain3",  "gain4",  "gain5",  "gain6",  "gain7",
      "width0", "width1", "width2", "width3", "width4", "width5", "width6", "width7"};
  std::array<ParamInfo, 32> rows{};
  for (int k = 0; k < 8; ++k) {
    rows[k] = P(names[k], -1, 6, 1.0f, NO);
    rows[8 + k] = P(names[8 + k], 0, 65535, 1.0f, NO);
    rows[16 + k] = P(names[16 + k], -15, 15, 1.0f, NO);
    rows[24 + k] = P(names[24 + k], -32, 32, 1.0f, NO);
  }
  return rows;
}
constexpr std::array<ParamInfo, 32> kEqualizerParams = makeEqualizerParams();

constexpr ParamInfo kDistortionParams[] = {
    P("curve", 0, 3, 1.0f, NO),        P("amount", 0, 255, 0.1f, YES),
    P("pregain", 0, 255, 0.125f, YES), P("gain", 0, 255, 0.03125f, YES),
    P("hard_clip", 0, 1, 1.0f, NO),
};

constexpr ParamInfo kCompressorParams[] = {
    P("threshold", -60, 0, 1.0f, NO),
    P("slope", 0, 16, 0.0625f, YES),
    P("attack", 1, 128, 0.078125f, YES),
    P("release", 1, 256, 1.0f, YES),
};
constexpr const char* kCompressorInputs[] = {"input", "detector"};

constexpr const char* kTwoInputs[] = {"a", "b"};
constexpr ParamInfo kMixerParams[] = {
    P("gain0", 0, 255, 0.015625f, YES),
    P("gain1", 0, 255, 0.015625f, YES),
    P("gain2", 0, 255, 0.015625f, YES),
    P("gain3", 0, 255, 0.015625f, YES),
};
constexpr const char* kMixerInputs[] = {"in0", "in1", "in2", "in3"};

const KindInfo kKinds[] = {
    {KIND_OUTPUT, "Output", kOutputParams, kOutputInputs, evalOutput, nullptr, false},
    {KIND_OSCILLATOR, "Oscillator", kOscillatorParams, kOscillatorInputs, evalOscillator, nullptr,
     false},
    {KIND_ENVELOPE, "Envelope", kEnvelopeParams, kEnvelopeInputs, evalEnvelope, initEnvelope,
     false},
    {KIND_REVERB, "Reverb", kReverbParams, kAudioInput, evalReverb, initReverb, true},
    {KIND_FILTER, "Filter", kFilterParams, kFilterInputs, evalFilter, initFilter, false},
    {KIND_MATH, "Math", kMathParams, kMathInputs, evalMath, nullptr, false},
    {KIND_NOISE, "Noise", kNoiseParams, {}, evalNoise, initNoise, false},
    {KIND_PAD_WAVETABLE, "PadWavetable", kPadParams, kFrequencyInput, evalPadWavetable,
     initPadWavetable, true},
    {KIND_SAMPLER, "Sampler", kSamplerParams, kSamplerInputs, evalSampler, initSampler, true},
    {KIND_VOICE_PITCH, "VoicePitch", kVoicePitchParams, {}, evalVoicePitch, nullptr, false},
    {KIND_PITCH, "Pitch", kPitchParams, kPitchInputs, evalPitch, nullptr, false},
    {KIND_CONSTANT, "Constant", kConstantParams, {}, evalConstant, nullptr, false},
    {KIND_TEMPO, "Tempo", {}, {}, evalTempo, nullptr, false},
    {KIND_VOICE_INPUT, "VoiceInput", kVoiceInputParams, kVoiceInputInputs, evalVoiceInput, nullptr,
     false},
    {KIND_COMB, "Comb", kCombParams, kCombInputs, evalComb, initComb, false},
    {KIND_DELAY, "Delay", kDelayParams, kDelayInputs, evalDelay, initDelay, true},
    {KIND_CHORUS, "Chorus", kChorusParams, kAudioInput, evalChorus, initChorus, true},
    {KIND_BUS_INPUT, "BusInput", kBusInputParams, {}, evalBusInput, nullptr, false},
    {KIND_EQUALIZER, "Equalizer", kEqualizerParams, kAudioInput, evalEqualizer, initEqualizer,
     false},
    {KIND_DISTORTION, "Distortion", kDistortionParams, kAudioInput, evalDistortion, nullptr, false},
    {KIND_COMPRESSOR, "Compressor", kCompressorParams, kCompressorInputs, evalCompressor,
     initCompressor, false},
    {KIND_MULTIPLY, "Multiply", {}, kTwoInputs, evalMultiply, nullptr, false},
    {KIND_MIXER, "Mixer", kMixerParams, kMixerInputs, evalMixer, nullptr, false},
    {KIND_VOICE_INPUT_PLAIN,
     "VoiceInputPlain",
     {},
     kVoiceInputInputs,
     evalVoiceInput,
     nullptr,
     false},
};

// Flat ParamSpec tables by code, each with its terminating zero row.
struct SpecTables {
  ParamSpec rows[LAST_KIND_CODE - FIRST_KIND_CODE + 1][MAX_PARAMS + 1] = {};
  int counts[LAST_KIND_CODE - FIRST_KIND_CODE + 1] = {};
  const KindInfo* byCode[LAST_KIND_CODE - FIRST_KIND_CODE + 1] = {};
  SpecTables() {
    for (const KindInfo& k : kKinds) {
      int idx = static_cast<int>(k.code - FIRST_KIND_CODE);
      byCode[idx] = &k;
      counts[idx] = static_cast<int>(k.params.size());
      for (size_t r = 0; r < k.params.size(); ++r) rows[idx][r] = k.params[r].spec;
    }
  }
};

const SpecTables& tables() {
  static const SpecTables t;
  return t;
}

bool inRange(uint32_t code) { return code >= FIRST_KIND_CODE && code <= LAST_KIND_CODE; }

}  // namespace

const KindInfo* kindInfo(uint32_t code) {
  return inRange(code) ? tables().byCode[code - FIRST_KIND_CODE] : nullptr;
}

const KindInfo* kindByName(std::string_view name) {
  for (const KindInfo& k : kKinds) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

std::span<const KindInfo> allKinds() { return kKinds; }

const ParamSpec* paramSpecs(uint32_t code) {
  static const ParamSpec kEmpty[1] = {};
  return inRange(code) ? tables().rows[code - FIRST_KIND_CODE] : kEmpty;
}

int paramCount(uint32_t code) {
  return inRange(code) ? tables().counts[code - FIRST_KIND_CODE] : 0;
}

bool keepsState(uint32_t code) {
  const KindInfo* k = kindInfo(code);
  return k != nullptr && k->keepsState;
}

}  // namespace corv

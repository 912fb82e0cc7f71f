// Routing and utility kinds: no signal memory, no initialisation. Arithmetic in double from float
// operands; every output sample stored as float.
#include "engine/modules/routing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/base/frame_loop.h"
#include "engine/base/numeric.h"
#include "engine/base/portable_math.h"
#include "engine/base/signal_buffers.h"
#include "engine/modules/evaluate.h"

namespace corv {
namespace {

// Builds the eight Output rows at compile time: nth(Send0Bus, k) fills slots 0..3 and
// nth(Send0FollowsVolume, k) fills slots 4..7, so names[k] and names[4 + k] land on the matching
// enum index.
constexpr std::array<ParamInfo, 8> makeOutputParams() {
  constexpr const char* names[8] = {"send0_bus",
                                    "send1_bus",
                                    "send2_bus",
                                    "send3_bus",
                                    "send0_follows_volume",
                                    "send1_follows_volume",
                                    "send2_follows_volume",
                                    "send3_follows_volume"};
  // Value-initialised, but the loop overwrites every slot, since the two nth ranges together cover
  // 0..7 exactly once.
  std::array<ParamInfo, 8> rows{};
  for (int k = 0; k < 4; ++k) {
    rows[indexOf(nth(OutputParam::Send0Bus, k))] =
        paramRow(names[k], 0, 7, 1.0f, false, OnChange::Rebuild, Unit::Plain,
                 "bus fed by the matching send input");
    rows[indexOf(nth(OutputParam::Send0FollowsVolume, k))] =
        paramRow(names[4 + k], 0, 1, 1.0f, false, OnChange::Live, Unit::Plain,
                 "1: the send follows the track volume; 0: sent at full level");
  }
  return rows;
}
// Evaluated as a constant, so kOutputParams is a plain table in static storage like the other
// kinds' rows.
constexpr std::array<ParamInfo, 8> kOutputParams = makeOutputParams();
static_assert(kOutputParams.size() == indexOf(OutputParam::Count));
// evalOutput pulls only left and right; the four send rows have no default and are not read by
// this kind's eval.
constexpr InputInfo kOutputInputs[] = {
    {"left", InputDefault::Zero, "left channel"},
    {"right", InputDefault::Zero, "right channel"},
    {"send0", InputDefault::None, "mono send source (read by the track renderer)"},
    {"send1", InputDefault::None, "mono send source (read by the track renderer)"},
    {"send2", InputDefault::None, "mono send source (read by the track renderer)"},
    {"send3", InputDefault::None, "mono send source (read by the track renderer)"},
};
static_assert(std::size(kOutputInputs) == indexOf(OutputInput::Count));

// Index order matches the values evalMath tests: 0 add, 1 multiply, 2 signed power; the blend
// names likewise follow its cases 0..3.
constexpr const char* kOperationNames[] = {"add", "multiply", "signed_power"};
constexpr const char* kBlendNames[] = {"linear", "reversed_linear", "sqrt", "reversed_sqrt"};
// Offsets and gains span -127..127 in steps of 0.125, so -15.875..15.875; operation and blend are
// not automatable.
constexpr ParamInfo kMathParams[] = {
    paramRow("operation", 0, 2, 1.0f, false, OnChange::Live, Unit::Plain, "how a and b combine",
             kOperationNames),
    paramRow("offset_a", -127, 127, 0.125f, true, OnChange::Live, Unit::Plain, "added to input a"),
    paramRow("offset_b", -127, 127, 0.125f, true, OnChange::Live, Unit::Plain, "added to input b"),
    paramRow("gain_a", -127, 127, 0.125f, true, OnChange::Live, Unit::Gain, "gain of input a"),
    paramRow("gain_b", -127, 127, 0.125f, true, OnChange::Live, Unit::Gain, "gain of input b"),
    paramRow("blend", 0, 3, 1.0f, false, OnChange::Live, Unit::Plain,
             "curve of the blend between a and the result", kBlendNames),
};
static_assert(std::size(kMathParams) == indexOf(MathParam::Count));
// With amount unconnected (1), blend 0 and 2 give the plain result r, while blend 1 and 3 give the
// dry input a.
constexpr InputInfo kMathInputs[] = {
    {"a", InputDefault::Zero, "first operand, also the dry signal of the blend"},
    {"b", InputDefault::Zero, "second operand"},
    {"amount", InputDefault::One, "blend amount"},
};
static_assert(std::size(kMathInputs) == indexOf(MathInput::Count));

// Multiply has no parameters; its descriptor lists only these inputs.
constexpr InputInfo kMultiplyInputs[] = {
    {"a", InputDefault::Zero, "first factor"},
    {"b", InputDefault::Zero, "second factor"},
};
static_assert(std::size(kMultiplyInputs) == indexOf(MultiplyInput::Count));

// An unset gain of a connected input silences that input (the others still sound).
constexpr UnsetWarning kSilentGain[4] = {{"silences input in0", 0},
                                         {"silences input in1", 1},
                                         {"silences input in2", 2},
                                         {"silences input in3", 3}};
// Each gain spans 0..255 steps of 1/64, so 0 to 3.984375; a gain of 64 is unity.
constexpr ParamInfo kMixerParams[] = {
    paramRow("gain0", 0, 255, 0.015625f, true, OnChange::Live, Unit::Gain, "gain of input in0")
        .warnsUnset(kSilentGain[0]),
    paramRow("gain1", 0, 255, 0.015625f, true, OnChange::Live, Unit::Gain, "gain of input in1")
        .warnsUnset(kSilentGain[1]),
    paramRow("gain2", 0, 255, 0.015625f, true, OnChange::Live, Unit::Gain, "gain of input in2")
        .warnsUnset(kSilentGain[2]),
    paramRow("gain3", 0, 255, 0.015625f, true, OnChange::Live, Unit::Gain, "gain of input in3")
        .warnsUnset(kSilentGain[3]),
};
static_assert(std::size(kMixerParams) == indexOf(MixerParam::Count));
constexpr InputInfo kMixerInputs[] = {
    {"in0", InputDefault::Zero, "signal"},
    {"in1", InputDefault::Zero, "signal"},
    {"in2", InputDefault::Zero, "signal"},
    {"in3", InputDefault::Zero, "signal"},
};
static_assert(std::size(kMixerInputs) == indexOf(MixerInput::Count));

// The raw field is a signed 32-bit count of thousandths, so 1500 means 1.5.
constexpr ParamInfo kConstantParams[] = {
    paramRow("value", -2147483647, 2147483647, 0.001f, false, OnChange::Live, Unit::Plain,
             "the output value, in steps of 1/1000 (a 32-bit field)"),
};
static_assert(std::size(kConstantParams) == indexOf(ConstantParam::Count));

// Index 0 selects the evaluated voice; index k selects voice k - 1, matching the n computed in
// evalVoicePitch.
constexpr const char* kVoiceNames[] = {"own",    "voice0", "voice1", "voice2", "voice3",
                                       "voice4", "voice5", "voice6", "voice7"};
constexpr ParamInfo kVoicePitchParams[] = {
    paramRow("unused", 0, 1, 1.0f, false, OnChange::Live, Unit::Plain,
             "read from the song, no effect"),
    paramRow("voice", 0, 8, 1.0f, false, OnChange::Live, Unit::Plain,
             "whose note frequency: the evaluated voice's own or voice k's", kVoiceNames),
};
static_assert(std::size(kVoicePitchParams) == indexOf(VoicePitchParam::Count));

// Modes 0..2 scale the base exponentially by mod x d semitones; the others add mod x d.
constexpr const char* kPitchModeNames[] = {"cents",  "semitones", "octaves", "tenths",
                                           "linear", "tens",      "hundreds"};
// Mode indexes match evalPitch's switch; linear (4) is its default branch, which uses the amount
// unchanged.
constexpr ParamInfo kPitchParams[] = {
    paramRow("mode", 0, 6, 1.0f, false, OnChange::Live, Unit::Plain,
             "unit of the amount: cents, semitones (-88: none), octaves (-90: none) scale the "
             "base; tenths..hundreds add to it",
             kPitchModeNames),
    paramRow("amount", -100, 100, 1.0f, true, OnChange::Live, Unit::Plain,
             "modulation amount in the mode's unit")
        .explained("per unit of mod, cents mode scales the base by amount cents, semitones mode "
                   "by amount + 88 semitones, octaves mode by amount + 90 octaves; tenths, "
                   "linear, tens and hundreds add amount x 0.1, 1, 10 or 100. With mod "
                   "unconnected (1): amount -76 in semitones mode = +12 semitones (the base x 2), "
                   "-88 = none, -100 (unset) = -12 semitones; -89 in octaves mode = +1 octave; 50 "
                   "in cents mode = +50 cents; 5 in tens mode = base + 50"),
};
static_assert(std::size(kPitchParams) == indexOf(PitchParam::Count));
// Both default to 1: unconnected base makes the output the bare factor 2^(d/12) in modes 0..2 or d
// + 1 in the others.
constexpr InputInfo kPitchInputs[] = {
    {"base", InputDefault::One, "base value, typically a frequency"},
    {"mod", InputDefault::One, "modulation"},
};
static_assert(std::size(kPitchInputs) == indexOf(PitchInput::Count));

constexpr ParamInfo kVoiceInputParams[] = {
    paramRow("unused", 0, 65535, 1.0f, true, OnChange::Live, Unit::Plain,
             "read from the song, no effect"),
};
static_assert(std::size(kVoiceInputParams) == indexOf(VoiceInputParam::Count));
// Six rows only: evalVoiceInput clamps every voice from 5 upward onto the last row.
constexpr InputInfo kVoiceInputInputs[] = {
    {"voice0", InputDefault::Zero, "signal of voice 0"},
    {"voice1", InputDefault::Zero, "signal of voice 1"},
    {"voice2", InputDefault::Zero, "signal of voice 2"},
    {"voice3", InputDefault::Zero, "signal of voice 3"},
    {"voice4", InputDefault::Zero, "signal of voice 4"},
    {"voice5", InputDefault::Zero, "signal of voices 5 and above"},
};
static_assert(std::size(kVoiceInputInputs) == indexOf(VoiceInputInput::Count));

// Sources 0..7 name send buses; 8 and 9 are the left and right channels, read at offset s - 8 in
// the interleaved mix.
constexpr const char* kSourceNames[] = {"bus0", "bus1", "bus2", "bus3",     "bus4",
                                        "bus5", "bus6", "bus7", "mix_left", "mix_right"};
// Not automatable and Rebuild on change, so the bus set busInputBusesRead reports holds for the
// loaded song.
constexpr ParamInfo kBusInputParams[] = {
    paramRow("source", 0, 9, 1.0f, false, OnChange::Rebuild, Unit::Plain,
             "a send bus of the previous Block, or a channel of the track's mix input",
             kSourceNames),
};
static_assert(std::size(kBusInputParams) == indexOf(BusInputParam::Count));

}  // namespace

// The input rows of each kind, where pullInput finds an unconnected input's default.
constexpr std::span<const InputInfo> inputsOf(OutputInput) { return kOutputInputs; }
constexpr std::span<const InputInfo> inputsOf(MathInput) { return kMathInputs; }
constexpr std::span<const InputInfo> inputsOf(MultiplyInput) { return kMultiplyInputs; }
constexpr std::span<const InputInfo> inputsOf(MixerInput) { return kMixerInputs; }
constexpr std::span<const InputInfo> inputsOf(PitchInput) { return kPitchInputs; }
// Both VoiceInput kinds share these rows, so their inputs resolve identically.
constexpr std::span<const InputInfo> inputsOf(VoiceInputInput) { return kVoiceInputInputs; }

namespace {

// Interleaves the two channels as left, right pairs, so this Module's output holds 2 x
// BLOCK_FRAMES floats.
void evalOutput(Module& m) {
  const float* left = pullInput(m, OutputInput::Left);
  const float* right = pullInput(m, OutputInput::Right);
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    m.output[2 * i] = left[i];
    m.output[2 * i + 1] = right[i];
  }
}

// Each frame: u = a x gainA + offsetA and v = b x gainB + offsetB are combined, then blended back
// toward the raw a, not u. Example: a 0.5, gainA 2 gives u 1; b 0.25, gainB 4, offsetB 1 gives v
// 2; multiply gives r 2; linear blend with amount 0.25 gives 0.5 + 1.5 x 0.25 = 0.875.
void evalMath(Module& m) {
  const float* a = pullInput(m, MathInput::A);
  const float* b = pullInput(m, MathInput::B);
  const float* w = pullInput(m, MathInput::Amount);
  const int op = truncToInt(m.param(MathParam::Operation));
  const int blend = truncToInt(m.param(MathParam::Blend));
  if (op < 0 || op > 2) {
    // A data fault of the song: its host decides (the programs exit); the Module stays silent.
    if (m.context->faults != nullptr) m.context->faults->report(DataFaultKind::BadMathOperation, m);
    // Clears the whole output array before the early return, so downstream Modules read silence
    // rather than the previous Block.
    std::fill(std::begin(m.output), std::end(m.output), 0.0f);
    return;
  }
  // Read once per Block and widened to double, so every frame uses the same parameter values.
  const double offsetA = m.param(MathParam::OffsetA), offsetB = m.param(MathParam::OffsetB);
  const double gainA = m.param(MathParam::GainA), gainB = m.param(MathParam::GainB);
  // The signed power mostly sees the same operands all Block long: equal operands give the last
  // power (|u| is never -0, pow(x, +0) and pow(x, -0) are both 1, NaN never compares equal).
  double lastBase = std::numeric_limits<double>::quiet_NaN();
  double lastExponent = lastBase;
  // Never read before the first frame assigns it, because the NaN cache keys always miss then.
  double lastPower = 0.0;
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const double ai = a[i];
    const double u = ai * gainA + offsetA;
    const double v = double(b[i]) * gainB + offsetB;
    double r;
    if (op == 0) {
      r = u + v;
    } else if (op == 1) {
      r = u * v;
    } else {
      // Raises |u| and reapplies u's sign, so a negative base keeps its sign: u -8 with v 1/3
      // gives about -2. A -0 u is not below zero and takes sign +1.
      const double sign = u < 0.0 ? -1.0 : 1.0;
      const double base = std::fabs(u);
      // Recomputes only when base or exponent differs from the previous frame; a constant pair
      // costs one pow per Block.
      if (!(base == lastBase && v == lastExponent)) {
        lastBase = base;
        lastExponent = v;
        lastPower = libm::pow(base, v);
      }
      r = sign * lastPower;
    }
    // The amount is read per frame, so the blend can be modulated sample by sample.
    const double wi = w[i];
    double mixed;
    switch (blend) {
      case 0:
        // Linear: amount 0 gives a, 1 gives r, 0.25 moves a quarter of the way.
        mixed = ai + (r - ai) * wi;
        break;
      case 1:
        // Reversed: the weight is 1 - amount, so amount 1 gives a and 0 gives r.
        mixed = ai + (1.0 - wi) * (r - ai);
        break;
      case 2:
        // Square-root curve: amount 0.25 weighs r by 0.5. Amounts below 0 make std::sqrt return
        // NaN.
        mixed = ai + std::sqrt(wi) * (r - ai);
        break;
      case 3:
        // Reversed square root: amount 0.75 weighs r by 0.5; amounts above 1 make std::sqrt return
        // NaN.
        mixed = ai + std::sqrt(1.0 - wi) * (r - ai);
        break;
      default:
        mixed = r;
        break;  // the parameter range keeps blend within 0..3
    }
    // Only the final mix is rounded to float; every intermediate stays in double.
    m.output[i] = static_cast<float>(mixed);
  }
}

void evalMultiply(Module& m) {
  const float* a = pullInput(m, MultiplyInput::A);
  const float* b = pullInput(m, MultiplyInput::B);
  float* out = m.output;
  // The product is formed in double and rounded once to float; the lambda captures the three
  // pointers by value.
  eachFrame([=](int i) { out[i] = static_cast<float>(double(b[i]) * a[i]); });
}

void evalMixer(Module& m) {
  const float* in[4];
  // All four inputs are pulled before the output is cleared, so an input linked to this Mixer
  // points at the buffer being summed.
  for (int k = 0; k < 4; ++k) in[k] = pullInput(m, nth(MixerInput::In0, k));
  // Accumulated in place: a self-linked Mixer reads its own partial sum.
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = 0.0f;
  // With in1 fed x at gain 1 and in2 self-linked at gain 0.5, the second pass reads the partial
  // sum x and leaves 1.5x.
  float* out = m.output;
  for (int k = 0; k < 4; ++k) {
    const double gain = m.param(nth(MixerParam::Gain0, k));
    const float* src = in[k];
    // An unconnected input adds a zero times a finite gain, which leaves every sum as it is: the
    // sums start at +0 and so never hold -0 (in round toward zero +0 + -0 is +0).
    if (src == ZeroSignal() && std::isfinite(gain)) continue;
    // The sum is rounded back to float after each input, so four roundings occur, not one, and
    // their order is in0 to in3.
    eachFrame([=](int i) { out[i] = static_cast<float>(double(out[i]) + double(src[i]) * gain); });
  }
}

void evalConstant(Module& m) {
  // Read once and written unchanged to every frame.
  const float value = m.param(ConstantParam::Value);
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = value;
}

void evalTempo(Module& m) {
  // Multiplies the per-minute tempo by the float nearest 1/60, so 120 gives about 2 beats per
  // second, held for the whole Block.
  const float beatsPerSecond = static_cast<float>(double(m.context->tempo) * double(0.016666668f));
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = beatsPerSecond;
}

void evalVoicePitch(Module& m) {
  const int k = truncToInt(m.param(VoicePitchParam::Voice));
  const VoiceContext& ctx = *m.context;
  // Selector 0 means the evaluated voice; k picks voice k - 1, so 3 reads voice 2.
  const int n = k == 0 ? ctx.voice : k - 1;
  // A raw byte beyond the range (k > 16) names no voice at all: 0 Hz.
  const float f = (n >= 0 && n < MAX_VOICES) ? ctx.voiceFreq[n] : 0.0f;
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = f;
}

void evalPitch(Module& m) {
  const int mode = truncToInt(m.param(PitchParam::Mode));
  const double p = m.param(PitchParam::Amount);
  float d;
  switch (mode) {
    case 0:
      d = static_cast<float>(double(0.01f) * p);
      break;
    case 1:
      // Semitone mode offsets the amount by 88, so -88 gives d 0 (factor 1) and -76 gives 12 (one
      // octave).
      d = static_cast<float>(p + 88.0);
      break;
    case 2:
      // Octave mode offsets by 90 and converts to semitones: -89 gives d 12, one octave.
      d = static_cast<float>(12.0 * (p + 90.0));
      break;
    case 3:
      d = static_cast<float>(double(0.1f) * p);
      break;
    case 5:
      d = static_cast<float>(10.0 * p);
      break;
    case 6:
      d = static_cast<float>(100.0 * p);
      break;
    default:
      d = static_cast<float>(p);
      break;  // 4 and anything else: p
  }
  const float* base = pullInput(m, PitchInput::Base);
  const float* mod = pullInput(m, PitchInput::Mod);
  // The modulation is mostly constant over a Block: the power of an exponent equal to the last
  // one is the last result (pow(2, +0) and pow(2, -0) are both 1; NaN never compares equal).
  double lastExponent = std::numeric_limits<double>::quiet_NaN();
  double lastPower = 0.0;
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const double semis = double(mod[i]) * d;
    if (mode <= 2) {
      // The float nearest 1/12 turns semitones into an octave exponent: 12 semitones gives about
      // 1, so a factor of about 2.
      const double exponent = semis * double(0.083333336f);
      if (!(exponent == lastExponent)) {
        lastExponent = exponent;
        lastPower = libm::pow(2.0, exponent);
      }
      m.output[i] = static_cast<float>(double(base[i]) * lastPower);
    } else {
      // Additive modes add semis straight to base in double, then round once.
      m.output[i] = static_cast<float>(semis + base[i]);
    }
  }
}

void evalVoiceInput(Module& m) {
  const int voice = m.context->voice;
  // Voices 0..4 read their own input; every higher voice shares input 5.
  const int n = voice >= 5 ? 5 : voice;
  const float* in = pullInput(m, nth(VoiceInputInput::Voice0, n));
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = in[i];
}

// Copies one mono Block from a send bus or one channel of the track's stereo mix, chosen by
// source.
void evalBusInput(Module& m) {
  const int s = truncToInt(m.param(BusInputParam::Source));
  const VoiceContext& ctx = *m.context;
  if (s >= 8 && s <= 9) {
    // A missing mix input reads the shared zero signal, so sources 8 and 9 still give silence
    // instead of dereferencing null.
    const float* mix = ctx.mixInput ? ctx.mixInput : ZeroSignal();
    for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = mix[2 * i + (s - 8)];
  } else if (s >= 0 && s < 8 && ctx.sends != nullptr) {
    // Sends are stored bus after bus, BLOCK_FRAMES floats each, so bus 3 starts at 3 x
    // BLOCK_FRAMES.
    const float* bus = ctx.sends + BLOCK_FRAMES * s;
    for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = bus[i];
  } else {
    // Sources 10..15 (a raw field the range excludes) and a context without buses read silence.
    for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = 0.0f;
  }
}

// The bus its source names; a source automation could move may read any bus.
uint8_t busInputBusesRead(const Module& m) {
  // Returns a bitmask of buses read: an automatable source could change after loading, so all
  // eight bits are reported.
  if ((kBusInputParams[indexOf(BusInputParam::Source)].spec.automatable & 0xFF) != 0) return 0xFF;
  const int s = truncToInt(m.param(BusInputParam::Source));
  // Bit s for a bus source: source 3 gives 0x08; mix sources 8 and 9 read no bus and give 0.
  return s >= 0 && s < 8 ? static_cast<uint8_t>(1u << s) : uint8_t{0};
}

}  // namespace

// Members left out of each designated initializer take their defaults; none of these kinds
// supplies init, and constinit makes the descriptors constant-initialised.
constinit const KindInfo kOutputKind = {
    .code = KIND_OUTPUT,
    .name = "Output",
    .meaning = "the voice's stereo sound and up to four mono sends",
    .params = kOutputParams,
    .inputs = kOutputInputs,
    .eval = evalOutput,
};
constinit const KindInfo kMathKind = {
    .code = KIND_MATH,
    .name = "Math",
    .meaning = "a and b added, multiplied or raised, then blended with a",
    .params = kMathParams,
    .inputs = kMathInputs,
    .eval = evalMath,
};
// No parameters: the product has no gain or offset.
constinit const KindInfo kMultiplyKind = {
    .code = KIND_MULTIPLY,
    .name = "Multiply",
    .meaning = "the product of two signals",
    .inputs = kMultiplyInputs,
    .eval = evalMultiply,
};
constinit const KindInfo kMixerKind = {
    .code = KIND_MIXER,
    .name = "Mixer",
    .meaning = "the sum of four signals with their gains",
    .params = kMixerParams,
    .inputs = kMixerInputs,
    .eval = evalMixer,
};
constinit const KindInfo kConstantKind = {
    .code = KIND_CONSTANT,
    .name = "Constant",
    .meaning = "a constant signal",
    .params = kConstantParams,
    .eval = evalConstant,
};
// No parameters or inputs; the value comes from the voice context alone.
constinit const KindInfo kTempoKind = {
    .code = KIND_TEMPO,
    .name = "Tempo",
    .meaning = "the song tempo in beats per second",
    .eval = evalTempo,
};
constinit const KindInfo kVoicePitchKind = {
    .code = KIND_VOICE_PITCH,
    .name = "VoicePitch",
    .meaning = "the note frequency of a voice",
    .params = kVoicePitchParams,
    .eval = evalVoicePitch,
};
constinit const KindInfo kPitchKind = {
    .code = KIND_PITCH,
    .name = "Pitch",
    .meaning = "a base value scaled or shifted by a modulation",
    .params = kPitchParams,
    .inputs = kPitchInputs,
    .eval = evalPitch,
};
constinit const KindInfo kVoiceInputKind = {
    .code = KIND_VOICE_INPUT,
    .name = "VoiceInput",
    .meaning = "a different input per voice",
    .params = kVoiceInputParams,
    .inputs = kVoiceInputInputs,
    .eval = evalVoiceInput,
};
// Shares VoiceInput's rows and eval, differing only in having no parameter rows.
constinit const KindInfo kVoiceInputPlainKind = {
    .code = KIND_VOICE_INPUT_PLAIN,
    .name = "VoiceInputPlain",
    .meaning = "VoiceInput without its unused parameter",
    .inputs = kVoiceInputInputs,
    .eval = evalVoiceInput,
};
// The only descriptor here with busesRead, which reports the bus mask computed from its source.
constinit const KindInfo kBusInputKind = {
    .code = KIND_BUS_INPUT,
    .name = "BusInput",
    .meaning = "reads a send bus or the track's mix input",
    .params = kBusInputParams,
    .eval = evalBusInput,
    .busesRead = busInputBusesRead,
};

}  // namespace corv

// The registry of Module kinds and the shape of a kind's descriptor. Each kind declares its
// descriptor (name, parameters with range, scale, unit, meaning and value names, inputs with their
// defaults, evaluation, initialisation) beside its code in engine/modules/; the registry lists them
// and derives the compiled-in ParamSpec tables from them. Codes 512..767 can occur in a stream;
// codes without an entry have no parameters, no initialisation and no evaluation.
// Threading: everything here is constant data, readable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

#include "engine/modules/module.h"

namespace corv {

enum KindCode : uint32_t {
  KIND_OUTPUT = 512,
  KIND_OSCILLATOR = 513,
  KIND_ENVELOPE = 514,
  KIND_REVERB = 515,
  KIND_FILTER = 516,
  KIND_MATH = 517,
  KIND_NOISE = 518,
  KIND_PAD_WAVETABLE = 519,
  KIND_SAMPLER = 521,
  KIND_VOICE_PITCH = 522,
  KIND_PITCH = 523,
  KIND_CONSTANT = 524,
  KIND_TEMPO = 526,
  KIND_VOICE_INPUT = 527,
  KIND_COMB = 528,
  KIND_DELAY = 529,
  KIND_CHORUS = 530,
  KIND_BUS_INPUT = 532,
  KIND_EQUALIZER = 534,
  KIND_DISTORTION = 535,
  KIND_COMPRESSOR = 537,
  KIND_MULTIPLY = 539,
  KIND_MIXER = 540,
  KIND_VOICE_INPUT_PLAIN = 543,
};

constexpr uint32_t FIRST_KIND_CODE = 512;
constexpr uint32_t LAST_KIND_CODE = 767;

// What a kind-specific initialisation may know of the loading in progress.
struct InitContext {
  int32_t loadingVoiceCount = 0;  // LoadingVoiceCount: the track's note columns
};

using EvalFn = void (*)(Module&);
using InitFn = void (*)(Module&, const InitContext&);

// What a parameter's value measures. The engine only stores it; the song tools read and print
// values in it.
enum class Unit {
  Plain,         // a number without a unit (or a percentage)
  Hertz,         // Hz; kHz accepted
  Seconds,       // s; ms accepted
  Milliseconds,  // ms; s accepted
  Decibel,       // a level that is already in dB
  Gain,          // a linear gain; dB accepted as 10^(dB/20)
  EqGainStep,    // an equalizer gain step of 1.6 dB; dB accepted as dB/1.6
};

// What a change of a parameter's value needs while a song plays.
enum class OnChange {
  Live,     // evaluation reads the value as it is: heard at once, as automation would set it
  Rebuild,  // loading builds state from it that evaluation keeps: the Module is built afresh
};

struct ParamInfo {
  const char* name;  // name in the song format
  ParamSpec spec;    // the row of the compiled-in table, exactly as the stream is read with it
  Unit unit;
  const char* meaning;                  // one line
  std::span<const char* const> values;  // choice parameters: names of the values min, min + 1, ..
  OnChange onChange = OnChange::Live;
};

// The signal an unconnected input reads.
enum class InputDefault {
  Zero,  // ZeroSignal
  One,   // OneSignal
  Gate,  // the voice's own gate
  None,  // not read by the evaluation (or nothing happens when unconnected)
};

struct InputInfo {
  const char* name;  // name in the song format
  InputDefault unconnected;
  const char* meaning;  // one line
};

struct KindInfo {
  uint32_t code = 0;
  const char* name = "";  // name in the song format
  const char* meaning = "";
  std::span<const ParamInfo> params = {};  // row k describes parameter k
  std::span<const InputInfo> inputs = {};  // inputs 0.. in order
  EvalFn eval = nullptr;                   // nullptr: evaluation returns the buffer unchanged
  InitFn init = nullptr;                   // nullptr: no kind-specific initialisation
  bool keepsState = false;                 // in KEEP_STATE_KINDS
};

// A descriptor row. `automatable` becomes the row's int32 flag (1 or 0).
constexpr ParamInfo paramRow(const char* name, int32_t min, int32_t max, float scale,
                             bool automatable, Unit unit, const char* meaning,
                             std::span<const char* const> values = {}) {
  return ParamInfo{name, ParamSpec{scale, min, max, automatable ? 1 : 0}, unit, meaning, values};
}

// Member k of a run of parameters that starts at `first` (band k of an equalizer, harmonic k + 1 of
// a pad, ...).
template <class E>
constexpr E nth(E first, int k) {
  return static_cast<E>(static_cast<int>(first) + k);
}

// The index of a named parameter or input constant (an enum of the kind's descriptor).
template <class E>
constexpr std::size_t indexOf(E e) {
  return static_cast<std::size_t>(e);
}

// A parameter value named by the kind's parameter enum, {FilterParam::Cutoff, 1000.0f}: for
// setting up Modules by hand (tests, benchmarks).
struct ParamValue {
  template <class P>
  requires std::is_enum_v<P>
  constexpr ParamValue(P k, float x) : index(indexOf(k)), value(x) {}
  std::size_t index;
  float value;
};

// The kind of a code, or nullptr for codes without an entry.
const KindInfo* kindInfo(uint32_t code);
// The kind with this song-format name, or nullptr.
const KindInfo* kindByName(std::string_view name);
// Every described kind, in code order.
std::span<const KindInfo> allKinds();

// The ParamSpec rows of a code, ending with a row whose scale is 0 (a single zero row for codes
// without parameters).
const ParamSpec* paramSpecs(uint32_t code);
// Number of rows before the terminating one.
int paramCount(uint32_t code);
// The rows automation can set (lowest byte of `automatable` non-zero) before the terminating one,
// in row order: what applying a lane value walks, for every voice of every Block.
std::span<const uint8_t> automatableRows(uint32_t code);

bool keepsState(uint32_t code);

}  // namespace corv

// The registry of Module kinds and the shape of a kind's descriptor. Each kind declares its
// descriptor beside its code in engine/modules/: name, parameters (range, scale, unit, what a
// change needs while a song plays, meaning, value names, worked examples, defaults the compiler
// warns about, the parameter that multiplies one), inputs with their unconnected defaults,
// evaluation, initialisation and what loading needs of it. The registry lists them and derives the
// compiled-in ParamSpec tables from them; nothing outside a kind's files keeps a fact of its own
// about one kind. Codes 512..767 can occur in a stream; codes without an entry have no parameters,
// no initialisation and no evaluation.
// Threading: everything here is constant data, readable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

#include "engine/modules/data_fault.h"
#include "engine/modules/module.h"

namespace corv {

// Kind codes: each kind names its own beside its descriptor's declaration (KIND_FILTER in
// filter.h); these are the bounds of all.
constexpr uint32_t FIRST_KIND_CODE = 512;
constexpr uint32_t LAST_KIND_CODE = 767;

// What a kind-specific initialisation may know of the loading in progress.
struct InitContext {
  int32_t loadingVoiceCount = 0;  // LoadingVoiceCount: the track's note columns
};

using EvalFn = void (*)(Module&);
using InitFn = void (*)(Module&, const InitContext&);
// Bytes a Module's initialisation allocates beyond the Module record, for a track of
// `loadingVoiceCount` voices. `m` has its parameters set and is not initialised.
using LoadBytesFn = uint64_t (*)(const Module& m, int32_t loadingVoiceCount);
// A load-time recording made after the Module's first initialisation (loading thread only).
using PrerenderFn = void (*)(Module&, DataFaultSink* faults);
// The send buses a Module's evaluation reads from the previous Block: bit b for bus b.
using BusesReadFn = uint8_t (*)(const Module&);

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

// What a change of a parameter's value needs while a song plays (a live session setting it, or a
// replaced song that differs only in values). Decided per parameter by what the kind's
// initialisation, pre-render and evaluation read; tests/test_kind_descriptors.cpp loads every kind
// with several values of each Live parameter and holds that they build the same and play as set.
enum class OnChange {
  // Evaluation reads the value as it is: a changed value is heard from the next Block exactly as
  // automation would set it. A cache that loading sizes from the value (an Envelope's curve
  // memos) keeps its size; it decides speed, never a sample.
  Live,
  // Loading builds state from the value that evaluation does not rebuild when it changes: the
  // kind's initialisation (a Chorus's taps, an Equalizer's bands, a PadWavetable's table), a
  // Sampler's pre-render, or the track's bus routes (an Output's send bus, a BusInput's source).
  // A changed value is heard once that Module is built afresh (and its track's routes with it).
  Rebuild,
};

// A parameter whose default (raw 0, what a song that leaves it unset gets) is almost never what
// the author meant. The song compiler warns, at the module, when a song leaves it unset.
struct UnsetWarning {
  const char* effect;        // completes "its default <value> ...": "silences the Filter"
  int onlyIfConnected = -1;  // >= 0: only while this input is connected
  int unlessParam = -1;      // >= 0: not while this parameter's raw value is unlessRaw
  int32_t unlessRaw = 0;
};

struct ParamInfo {
  const char* name;  // name in the song format
  ParamSpec spec;    // the row of the compiled-in table, exactly as the stream is read with it
  Unit unit;
  OnChange onChange;
  const char* meaning;                  // one line
  std::span<const char* const> values;  // choice parameters: names of the values min, min + 1, ..
  // Where a value is not what it reads like (an offset, an exponent, a surprising default): what
  // it means, with a worked example. nullptr where the meaning says it all.
  const char* example = nullptr;
  const UnsetWarning* unsetWarning = nullptr;  // nullptr: leaving it unset draws no warning
  // The row of another parameter of the kind whose value multiplies this one's (an Envelope's
  // time_scale multiplies its attack, decay and release), so that a value beyond this row's range
  // may still be reached with that one: the compiler's range error says how. -1: none.
  int multiplier = -1;

  constexpr ParamInfo explained(const char* text) const {
    ParamInfo p = *this;
    p.example = text;
    return p;
  }
  template <class P>
  constexpr ParamInfo multipliedBy(P row) const {
    ParamInfo p = *this;
    p.multiplier = static_cast<int>(row);
    return p;
  }
  constexpr ParamInfo warnsUnset(const UnsetWarning& w) const {
    ParamInfo p = *this;
    p.unsetWarning = &w;
    return p;
  }
};

// The signal an unconnected input reads: pullInput takes it from here.
enum class InputDefault {
  Zero,  // ZeroSignal
  One,   // OneSignal
  Gate,  // the voice's own gate (the evaluation context's)
  None,  // never pulled by the evaluation (a Sampler's source, an Output's sends); reads zeros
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

  // What loading needs to know; the defaults fit a kind that allocates and builds nothing.
  LoadBytesFn loadBytes = nullptr;  // nullptr: nothing beyond the Module record
  // Every initialisation builds a large table (a 262,144-point transform): counted against the
  // loading budget's table builds.
  bool buildsTable = false;
  int loadWeight = 0;  // relative cost of its loading: tracks with heavier Instruments load first
  // Run once after the Instrument's first initialisation; every Module of the Instrument is then
  // initialised again (first = false).
  PrerenderFn prerender = nullptr;
  int32_t prerenderSamples = 0;     // the most samples one pre-render records (loading budget)
  BusesReadFn busesRead = nullptr;  // nullptr: reads no send bus
};

// A descriptor row. `automatable` becomes the row's int32 flag (1 or 0).
constexpr ParamInfo paramRow(const char* name, int32_t min, int32_t max, float scale,
                             bool automatable, OnChange onChange, Unit unit, const char* meaning,
                             std::span<const char* const> values = {}) {
  const ParamSpec spec{scale, min, max, automatable ? 1 : 0};
  return ParamInfo{name, spec, unit, onChange, meaning, values};
}

// Member k of a run of parameters that starts at `first` (band k of an equalizer, harmonic k + 1 of
// a pad, ...).
template <class E>
constexpr E nth(E first, int k) {
  return static_cast<E>(static_cast<int>(first) + k);
}

// Each kind binds its input enum to its input rows with a function found by argument-dependent
// lookup, declared in namespace corv beside the rows:
//   constexpr std::span<const InputInfo> inputsOf(FilterInput) { return kInputs; }
// pullInput (evaluate.h) reads an unconnected input's default there.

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

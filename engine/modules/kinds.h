// The compiled-in description of every Module kind: its name, parameter rows (ParamSpec), input
// names, evaluation and kind-specific initialisation. Codes 512..767 can occur in a stream; codes
// without an entry have no parameters, no initialisation and no evaluation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

struct ParamInfo {
  const char* name;  // name in the song format
  ParamSpec spec;
};

struct KindInfo {
  uint32_t code;
  const char* name;  // name in the song format
  std::span<const ParamInfo> params;
  std::span<const char* const> inputs;  // names of inputs 0.. in order
  EvalFn eval;                          // nullptr: evaluation returns the buffer unchanged
  InitFn init;                          // nullptr: no kind-specific initialisation
  bool keepsState;                      // in KEEP_STATE_KINDS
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

bool keepsState(uint32_t code);

}  // namespace corv

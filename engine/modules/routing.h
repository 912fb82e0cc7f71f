// The routing and utility kinds (routing.cpp): their parameters, inputs and descriptors.
#pragma once

#include "engine/modules/kinds.h"

namespace corv {

// Output (512): send route k is nth(Send0Bus, k) and nth(Send0FollowsVolume, k).
enum class OutputParam {
  Send0Bus,
  Send0FollowsVolume = Send0Bus + 4,
  Count = Send0FollowsVolume + 4
};
enum class OutputInput { Left, Right, Send0, Count = Send0 + 4 };
constexpr uint32_t KIND_OUTPUT = 512;
extern const KindInfo kOutputKind;

enum class MathParam { Operation, OffsetA, OffsetB, GainA, GainB, Blend, Count };
enum class MathInput { A, B, Amount, Count };
constexpr uint32_t KIND_MATH = 517;
extern const KindInfo kMathKind;

enum class MultiplyInput { A, B, Count };
constexpr uint32_t KIND_MULTIPLY = 539;
extern const KindInfo kMultiplyKind;

// Mixer (540): the gain of input nth(In0, k) is nth(Gain0, k).
enum class MixerParam { Gain0, Count = Gain0 + 4 };
enum class MixerInput { In0, Count = In0 + 4 };
constexpr uint32_t KIND_MIXER = 540;
extern const KindInfo kMixerKind;

enum class ConstantParam { Value, Count };
constexpr uint32_t KIND_CONSTANT = 524;
extern const KindInfo kConstantKind;

constexpr uint32_t KIND_TEMPO = 526;
extern const KindInfo kTempoKind;

enum class VoicePitchParam { Unused, Voice, Count };
constexpr uint32_t KIND_VOICE_PITCH = 522;
extern const KindInfo kVoicePitchKind;

enum class PitchParam { Mode, Amount, Count };
enum class PitchInput { Base, Mod, Count };
constexpr uint32_t KIND_PITCH = 523;
extern const KindInfo kPitchKind;

// VoiceInput (527) and its parameterless twin (543): voice v reads input nth(Voice0, min(v, 5)).
enum class VoiceInputParam { Unused, Count };
enum class VoiceInputInput { Voice0, Count = Voice0 + 6 };
constexpr uint32_t KIND_VOICE_INPUT = 527;
extern const KindInfo kVoiceInputKind;
constexpr uint32_t KIND_VOICE_INPUT_PLAIN = 543;
extern const KindInfo kVoiceInputPlainKind;

enum class BusInputParam { Source, Count };
constexpr uint32_t KIND_BUS_INPUT = 532;
extern const KindInfo kBusInputKind;

}  // namespace corv

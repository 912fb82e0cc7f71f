// Sampler (kind 521): its descriptor. Records its source at load, then plays a segment of it.
#pragma once

#include "engine/modules/kinds.h"

namespace corv {

enum class SamplerParam { Note, Octave, Length, Window, Start, End, Loop, Restart, Count };
enum class SamplerInput { Source, Frequency, Gate, Offset, Count };
constexpr uint32_t KIND_SAMPLER = 521;
extern const KindInfo kSamplerKind;

}  // namespace corv

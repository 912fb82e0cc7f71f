// Noise (kind 518): its descriptor. White noise or a darker filtered noise; no inputs.
#pragma once

#include "engine/modules/kinds.h"

namespace corv {

enum class NoiseParam { Colour, Count };
constexpr uint32_t KIND_NOISE = 518;
extern const KindInfo kNoiseKind;

}  // namespace corv

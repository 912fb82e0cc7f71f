// The song stream carried by the programs.
#pragma once

#include <cstdint>
#include <span>

namespace corv {

std::span<const uint8_t> embeddedSong();

}  // namespace corv

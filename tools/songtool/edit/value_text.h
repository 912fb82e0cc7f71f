// Parameter values and volumes written the author's way: a raw field of the stream as text in the
// unit, spelling and form the author used for that key (2 kHz, 120 ms, -6 dB, 50%, 53/63, a value
// name), so that the text compiles to exactly that raw. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/modules/kinds.h"

namespace corv::songtool::edit {

// The raw a value text compiles to for parameter `p` (a value in a unit or a value name; not
// {raw: N}), or nothing when it does not compile. `automationEnd` checks the 16-bit range.
std::optional<uint32_t> rawOfText(std::string_view text, const ParamInfo& p, bool automationEnd);

// The text of `raw` for parameter `p` written as `old` is written (empty: a new key): the same
// unit and form when one of its values compiles to exactly `raw`, else the parameter's own unit
// (a value name for a choice), else "{raw: N}".
std::string paramValueText(uint32_t raw, const ParamInfo& p, std::string_view old,
                           bool automationEnd);

// A track volume byte: a percentage when `old` is one and a short percentage gives exactly the
// byte, else the byte.
std::string volumeText(uint8_t volume, std::string_view old);

}  // namespace corv::songtool::edit

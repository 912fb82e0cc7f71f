// Parameter values in their units. A plain number is the value the engine sees, (raw + min) x
// scale; suffixes convert from other units (kHz, ms, dB, %). value -> raw picks the nearest raw
// and says when the value did not sit on that grid point; raw -> text gives the shortest decimal
// that maps back to the same raw exactly. A choice parameter's values may also be named
// (its descriptor's value names). Each parameter's unit is in its kind's descriptor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/status.h"
#include "engine/modules/kinds.h"

namespace corv::songtool {

// "Hz", "s", "ms", "dB" or "" (for Plain, Gain and EqGainStep, which print plain numbers).
std::string_view unitSuffix(Unit unit);
// A short description of the unit for `songtool kinds`.
std::string unitDescription(Unit unit);

// Number of bytes of the raw field of a row (1, 2 or 4).
int rawFieldBytes(const ParamSpec& spec);
// Largest raw that fits the field.
uint32_t rawFieldMax(const ParamSpec& spec);

// Converts text such as "2000 Hz", "-12 dB", "50%", "0.25" to the parameter's own unit. An error
// (InvalidData, without a position) for malformed text or a unit that does not apply.
Result<double> parseQuantity(std::string_view text, Unit unit);

struct RawValue {
  uint32_t raw = 0;
  bool rounded = false;  // the value lies between two steps: raw is the nearest
  std::string note;      // rounded: the warning, naming the value stored
};
// The raw field for `value` (in the parameter's unit); `written` is the text as the author wrote
// it, quoted in messages. A value within 1% of a step of a grid point is that point; one between
// two points is stored as the nearer (`rounded`); one that is not finite, or beyondRange, is an
// error (InvalidData) saying so.
Result<RawValue> valueToRaw(double value, const ParamSpec& spec, Unit unit,
                            std::string_view written = {});
// Whether a finite value lies beyond either end of the range by more than the grid's tolerance:
// the error of valueToRaw that a hint about the range can follow.
bool beyondRange(double value, const ParamSpec& spec);
// The exact step a float32 scale stands for (0.01 for 0.00999999978, 1/44100 for 2.26757365e-05).
double exactStep(float scale);
// The step a float32 scale stands for, as text: "0.01" for 0.00999999978, "1/44100" for
// 2.26757365e-05.
std::string displayScale(float scale);

// The value of raw + min in the parameter's unit, a multiple of the exact step displayScale names.
double gridValue(int64_t rawPlusMin, const ParamSpec& spec);

// The value of a raw field as the compiler accepts it back ("2000 Hz", "0.3", "-60 dB"), or
// nothing when raw + min lies outside the range or no short decimal maps back exactly.
std::optional<std::string> rawToText(uint32_t raw, const ParamSpec& spec, Unit unit);

// The range of a row in its unit, e.g. "0 Hz..10000 Hz".
std::string rangeText(const ParamSpec& spec, Unit unit);

// The raw field of the value of a choice parameter named `text` (case-insensitive), or nothing
// when the parameter has no value names or none matches.
std::optional<uint32_t> choiceRaw(std::string_view text, const ParamInfo& p);
// The value names of a choice parameter with their values, "0 sine, 1 triangle, ...", or "".
std::string choiceList(const ParamInfo& p);
// A parameter's raw field as the compiler accepts it back: the value name of a choice parameter,
// else the value in its unit (rawToText).
std::optional<std::string> paramValueText(uint32_t raw, const ParamInfo& p);

// Shortest decimal text of a number that parses back to the same double (for messages).
std::string formatNumber(double v);

}  // namespace corv::songtool

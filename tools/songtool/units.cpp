#include "tools/songtool/units.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/song/param_fields.h"
#include "tools/songtool/cells.h"

namespace corv::songtool {
namespace {

// A value is on the grid when it is within a fraction of a step of a grid point (1% when reading,
// 0.01% for the text the dump prints); the small relative term absorbs double rounding only.
double gridTolerance(double value, double scale, double fraction) {
  return fraction * std::fabs(scale) + std::fabs(value) * std::ldexp(1.0, -40);
}

// The exact step a float32 scale stands for: the simplest fraction p/q that the float rounds
// (0.001 for 0.0010000000475, 1/44100 for 2.26757365e-05, 1/63 for 0.0158730168). Grid values are
// multiples of it, so that 440 is a Constant's grid point although 440000 x the float scale is
// 440.0000209, and 0.25 s a Delay time although 11025 x the float scale is 0.250000004.
struct Fraction {
  long long p = 1;
  long long q = 1;
  double value() const { return static_cast<double>(p) / static_cast<double>(q); }
};

Fraction scaleFraction(float scale) {
  const double s = std::fabs(static_cast<double>(scale));
  for (long long p = 1; p <= 64 && s > 0.0; ++p) {
    const double q = std::nearbyint(static_cast<double>(p) / s);
    if (q < 1.0 || q > 1e7) continue;
    if (std::fabs(static_cast<double>(p) / q - s) <= s * std::ldexp(1.0, -23)) {
      return {scale < 0 ? -p : p, static_cast<long long>(q)};
    }
  }
  return {0, 0};  // no simple fraction: the float itself
}

double nominalScale(float scale) {
  const Fraction f = scaleFraction(scale);
  return f.q != 0 ? f.value() : static_cast<double>(scale);
}

int64_t offsetOf(uint32_t raw, const ParamSpec& spec) { return int64_t{raw} + spec.min; }

double valueOf(int64_t rawPlusMin, const ParamSpec& spec) {
  return static_cast<double>(rawPlusMin) * nominalScale(spec.scale);
}

std::string withUnit(const std::string& number, Unit unit) {
  const std::string_view suffix = unitSuffix(unit);
  return suffix.empty() ? number : number + " " + std::string(suffix);
}

// The shortest fixed-point text of raw's value that lies within `fraction` of a step of it.
std::optional<std::string> shortestText(uint32_t raw, const ParamSpec& spec, double fraction) {
  const double v = valueOf(offsetOf(raw, spec), spec);
  for (int decimals = 0; decimals <= 12; ++decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    const double d = std::strtod(buf, nullptr);
    if (std::fabs(d - v) > gridTolerance(d, nominalScale(spec.scale), fraction)) continue;
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
  }
  return std::nullopt;
}

// The value of raw + min for messages: its shortest exact text, else a rounded number.
std::string displayValue(int64_t rawPlusMin, const ParamSpec& spec, Unit unit) {
  const uint32_t raw = static_cast<uint32_t>(rawPlusMin - spec.min);
  const auto text = shortestText(raw, spec, 0.0001);
  return withUnit(text ? *text : formatNumber(valueOf(rawPlusMin, spec)), unit);
}

}  // namespace

double exactStep(float scale) { return nominalScale(scale); }

std::string displayScale(float scale) {
  const double step = nominalScale(scale);
  char buf[64];
  for (int precision = 1; precision <= 8; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, step);
    if (std::strtod(buf, nullptr) == step && std::strchr(buf, 'e') == nullptr) return buf;
  }
  const Fraction f = scaleFraction(scale);
  if (f.q == 0) return formatNumber(step);
  return std::to_string(f.p) + "/" + std::to_string(f.q);
}

std::string_view unitSuffix(Unit unit) {
  switch (unit) {
    case Unit::Hertz:
      return "Hz";
    case Unit::Seconds:
      return "s";
    case Unit::Milliseconds:
      return "ms";
    case Unit::Decibel:
      return "dB";
    default:
      return "";
  }
}

std::string unitDescription(Unit unit) {
  switch (unit) {
    case Unit::Plain:
      return "";
    case Unit::Hertz:
      return "Hz; kHz accepted";
    case Unit::Seconds:
      return "s; ms accepted";
    case Unit::Milliseconds:
      return "ms; s accepted";
    case Unit::Decibel:
      return "dB";
    case Unit::Gain:
      return "linear gain; dB accepted";
    case Unit::EqGainStep:
      return "steps of 1.6 dB; dB accepted";
  }
  return "";
}

int rawFieldBytes(const ParamSpec& spec) { return (paramWidth(spec) + 7) / 8; }

uint32_t rawFieldMax(const ParamSpec& spec) {
  const int bytes = rawFieldBytes(spec);
  return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
}

Result<double> parseQuantity(std::string_view text, Unit unit) {
  // A decimal number: [+-]digits[.digits][e[+-]digits], then an optional unit.
  size_t i = 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool any = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    any = digits() || any;
  }
  if (!any) return Status::invalid(quotedCut(text) + " is not a number");
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    const size_t save = i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) i = save;
  }
  const std::string number(text.substr(0, i));
  double v = std::strtod(number.c_str(), nullptr);
  // A fraction such as 53/63 (the way `kinds` prints a step): the numerator over a whole divisor.
  if (i < text.size() && text[i] == '/') {
    const size_t start = ++i;
    digits();
    const auto divisor = parseInteger(text.substr(start, i - start), 1, 1000000000);
    if (!divisor) {
      return Status::invalid(quotedCut(text) +
                             " is not a number (a fraction is N/D with a whole D > 0)");
    }
    v /= static_cast<double>(*divisor);
  }
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string_view suffix = text.substr(i);

  const auto refuse = [&]() -> Result<double> {
    const std::string_view own = unitSuffix(unit);
    std::string error =
        "unit " + quotedCut(suffix) + " does not apply to this parameter (" +
        (unit == Unit::Plain ? std::string("a plain number") : "unit: " + unitDescription(unit)) +
        ")";
    if (!own.empty()) error += "; write e.g. '" + formatNumber(v) + " " + std::string(own) + "'";
    return Status::invalid(error);
  };
  if (suffix.empty()) return v;
  if (suffix == "%") {
    if (unit != Unit::Plain && unit != Unit::Gain) return refuse();
    return v / 100.0;
  }
  if (suffix == "Hz" || suffix == "kHz") {
    if (unit != Unit::Hertz) return refuse();
    return suffix == "kHz" ? v * 1000.0 : v;
  }
  if (suffix == "s" || suffix == "ms") {
    if (unit == Unit::Seconds) return suffix == "ms" ? v / 1000.0 : v;
    if (unit == Unit::Milliseconds) return suffix == "s" ? v * 1000.0 : v;
    return refuse();
  }
  if (suffix == "dB") {
    if (unit == Unit::Decibel) return v;
    if (unit == Unit::Gain) return std::pow(10.0, v / 20.0);
    if (unit == Unit::EqGainStep) return v / 1.6;
    return refuse();
  }
  return Status::invalid("unknown unit " + quotedCut(suffix) + " (known: Hz, kHz, s, ms, dB, %)");
}

bool beyondRange(double value, const ParamSpec& spec) {
  const double scale = nominalScale(spec.scale);
  const double units = value / scale;  // raw + min, in steps
  if (!std::isfinite(units)) return false;
  const double nearest = std::nearbyint(units);
  // Beyond either end by more than the grid's tolerance: out of range, however it would round.
  const double tolerance = gridTolerance(value, scale, 0.01);
  const double ends[2] = {valueOf(spec.min, spec), valueOf(spec.max, spec)};
  return nearest < static_cast<double>(spec.min) || nearest > static_cast<double>(spec.max) ||
         value < std::min(ends[0], ends[1]) - tolerance ||
         value > std::max(ends[0], ends[1]) + tolerance;
}

Result<RawValue> valueToRaw(double value, const ParamSpec& spec, Unit unit,
                            std::string_view written) {
  const double scale = nominalScale(spec.scale);
  const double units = value / scale;  // raw + min, in steps
  std::string shown = withUnit(formatNumber(value), unit);
  if (!written.empty() && written != shown) {
    const std::string cut = quotedCut(written);
    shown = (cut.size() == written.size() + 2 ? std::string(written) : cut) + " (" + shown + ")";
  }
  if (!std::isfinite(units)) return Status::invalid("value " + shown + " is not a finite number");
  if (beyondRange(value, spec)) {
    return Status::invalid("value " + shown + " is outside the range " + rangeText(spec, unit));
  }
  const int64_t n = static_cast<int64_t>(std::nearbyint(units));
  RawValue result;
  result.raw = static_cast<uint32_t>(n - spec.min);
  if (std::fabs(value - valueOf(n, spec)) > gridTolerance(value, scale, 0.01)) {
    // Between two steps: the nearest one is stored, and the author is told which.
    const std::string stored = displayValue(n, spec, unit);
    result.rounded = true;
    result.note = "value " + shown + " lies between two steps of " + displayScale(spec.scale) +
                  "; it is stored as the nearest, " + stored + "; write " + stored +
                  " to silence this";
  }
  return result;
}

double gridValue(int64_t rawPlusMin, const ParamSpec& spec) { return valueOf(rawPlusMin, spec); }

std::optional<std::string> rawToText(uint32_t raw, const ParamSpec& spec, Unit unit) {
  const int64_t offset = offsetOf(raw, spec);
  if (offset < spec.min || offset > spec.max) return std::nullopt;
  auto text = shortestText(raw, spec, 0.0001);
  if (!text) return std::nullopt;
  // Only what the compiler reads back to the same raw is printed.
  const auto back = parseQuantity(*text, Unit::Plain);
  if (!back) return std::nullopt;
  const auto r = valueToRaw(*back, spec, unit, {});
  if (!r || r->rounded || r->raw != raw) return std::nullopt;
  return withUnit(*text, unit);
}

std::optional<uint32_t> choiceRaw(std::string_view text, const ParamInfo& p) {
  const auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (size_t i = 0; i < p.values.size(); ++i) {
    if (same(text, p.values[i])) return static_cast<uint32_t>(i);
  }
  return std::nullopt;
}

std::string choiceList(const ParamInfo& p) {
  std::string list;
  for (size_t i = 0; i < p.values.size(); ++i) {
    if (i != 0) list += ", ";
    list += std::to_string(int64_t{p.spec.min} + static_cast<int64_t>(i)) + " " + p.values[i];
  }
  return list;
}

std::optional<std::string> paramValueText(uint32_t raw, const ParamInfo& p) {
  if (raw < p.values.size()) return std::string(p.values[raw]);
  return rawToText(raw, p.spec, p.unit);
}

std::string rangeText(const ParamSpec& spec, Unit unit) {
  return displayValue(spec.min, spec, unit) + ".." + displayValue(spec.max, spec, unit);
}

std::string formatNumber(double v) {
  // Fixed-point (no exponent) for everything an author writes; at most 9 significant digits.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  if (std::strchr(buf, 'e') != nullptr && std::fabs(v) >= 1e-6 && std::fabs(v) < 1e15) {
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 8 - magnitude), v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  }
  return buf;
}

}  // namespace corv::songtool

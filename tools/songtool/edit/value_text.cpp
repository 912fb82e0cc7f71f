/*
 * Turns grid values back into song text, keeping the way the old text wrote them when possible.
 * writtenForm splits old text into a number, an optional denominator, a gap and a suffix; inForm
 * renders the raw value in that form, trying precisions until the text compiles back to the same
 * raw value and reads as the exact value. paramValueText otherwise falls back to choice names,
 * then rawToText's text, then a {raw: N} map. volumeText keeps a percentage form for volumes the
 * same way.
 */
#include "tools/songtool/edit/value_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/songtool/cells.h"
#include "tools/songtool/units.h"

namespace corv::songtool::edit {
namespace {

// How the author wrote a number: "<number>[/<denominator>]<gap><suffix>".
struct Written {
  // 0 means the number was not written as a fraction.
  long long denominator = 0;  // a fraction N/D
  std::string gap;            // the spaces before the suffix
  std::string suffix;
};

// Only the layout is kept, never the number, e.g. "1/3 dB" gives denominator 3, gap " " and suffix
// "dB"; text with no digits or with an exponent has no usable form.
std::optional<Written> writtenForm(std::string_view text) {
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
  if (!any) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) return std::nullopt;
  Written w;
  if (i < text.size() && text[i] == '/') {
    const size_t start = ++i;
    digits();
    const auto d = parseInteger(text.substr(start, i - start), 1, 1000000000);
    // A denominator parseInteger does not accept leaves no usable form at all.
    if (!d) return std::nullopt;
    w.denominator = *d;
  }
  while (i < text.size() && text[i] == ' ') w.gap += text[i++];
  w.suffix = std::string(text.substr(i));
  return w;
}

// The number an author writes with `suffix` for a value v in the parameter's unit; nothing for a
// suffix that does not apply.
std::optional<double> inSuffix(double v, Unit unit, const std::string& suffix) {
  if (suffix.empty()) return v;
  if (suffix == "%" && (unit == Unit::Plain || unit == Unit::Gain)) return v * 100.0;
  if (suffix == "Hz" && unit == Unit::Hertz) return v;
  if (suffix == "kHz" && unit == Unit::Hertz) return v / 1000.0;
  if (suffix == "s" && unit == Unit::Seconds) return v;
  if (suffix == "s" && unit == Unit::Milliseconds) return v / 1000.0;
  if (suffix == "ms" && unit == Unit::Seconds) return v * 1000.0;
  if (suffix == "ms" && unit == Unit::Milliseconds) return v;
  if (suffix == "dB" && unit == Unit::Decibel) return v;
  if (suffix == "dB" && unit == Unit::EqGainStep) return v * 1.6;
  // A gain has a dB form only when positive, e.g. 0.5 gives 20·log10(0.5) ≈ -6.02.
  if (suffix == "dB" && unit == Unit::Gain && v > 0.0) return 20.0 * std::log10(v);
  return std::nullopt;
}

std::string fixed(double n, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, n);
  std::string s = buf;
  // Trailing zeros and a bare point are trimmed, e.g. (2.5, 3) gives "2.500" and then "2.5"; with
  // 0 decimals there is no point, so nothing is trimmed.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A negative value that rounds to zero, e.g. "-0.000" trimmed to "-0", is written as "0".
  if (s == "-0") s = "0";
  return s;
}

// Whether `text` compiles to `raw` and reads as the grid value itself (within a ten-thousandth
// of a step, as the dump prints values), not merely as a value that rounds to it.
bool exact(const std::string& text, uint32_t raw, const ParamInfo& p, bool automationEnd,
           double value, double step) {
  if (rawOfText(text, p, automationEnd) != raw) return false;
  const auto read = parseQuantity(text, p.unit);
  // The tolerance is a ten-thousandth of a step plus a tiny relative term for large values.
  return read && std::fabs(*read - value) <= 1e-4 * std::fabs(step) + std::fabs(value) * 1e-12;
}

std::optional<std::string> inForm(uint32_t raw, const ParamInfo& p, const Written& w,
                                  bool automationEnd) {
  const double step = exactStep(p.spec.scale);
  // E.g. raw 10 with min -5 and step 0.5 gives value 2.5.
  const double value = static_cast<double>(int64_t{raw} + p.spec.min) * step;
  const auto number = inSuffix(value, p.unit, w.suffix);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  const std::string tail = w.gap + w.suffix;
  if (w.denominator > 0) {
    // The numerator is the nearest integer to number × denominator, e.g. 0.75 over 4 gives "3/4";
    // if that is not exact, the fraction form is given up.
    const double n = std::nearbyint(*number * static_cast<double>(w.denominator));
    const std::string text = fixed(n, 0) + "/" + std::to_string(w.denominator) + tail;
    if (exact(text, raw, p, automationEnd, value, step)) return text;
    return std::nullopt;
  }
  // Precisions rise from 0 and the first exact text is used, so the shortest exact form wins.
  for (int decimals = 0; decimals <= 12; ++decimals) {
    const std::string text = fixed(*number, decimals) + tail;
    if (exact(text, raw, p, automationEnd, value, step)) return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> rawOfText(std::string_view text, const ParamInfo& p, bool automationEnd) {
  if (auto named = choiceRaw(text, p)) return *named;
  const auto value = parseQuantity(text, p.unit);
  if (!value) return std::nullopt;
  const auto r = valueToRaw(*value, p.spec, p.unit, text);
  // An automation end must fit in 16 bits.
  if (!r || (automationEnd && r->raw > 0xFFFF)) return std::nullopt;
  return r->raw;
}

std::string paramValueText(uint32_t raw, const ParamInfo& p, std::string_view old,
                           bool automationEnd) {
  // A raw value past the parameter's range has no text form and falls through to the {raw: N} map.
  const bool inRange = int64_t{raw} + p.spec.min <= p.spec.max;
  if (inRange && !old.empty()) {
    // Old text that named a choice is replaced by the new choice's name.
    if (choiceRaw(old, p) && raw < p.values.size()) return p.values[raw];
    if (auto w = writtenForm(old)) {
      if (auto text = inForm(raw, p, *w, automationEnd)) return *text;
    }
  }
  if (inRange) {
    if (raw < p.values.size()) return p.values[raw];
    // rawToText's output is used only if it compiles back to the same raw value.
    if (auto text = rawToText(raw, p.spec, p.unit);
        text && rawOfText(*text, p, automationEnd) == raw)
      return *text;
  }
  return "{raw: " + std::to_string(raw) + "}";
}

std::string volumeText(uint8_t volume, std::string_view old) {
  const auto w = writtenForm(old);
  if (w && w->suffix == "%" && w->denominator == 0) {
    for (int decimals = 0; decimals <= 4; ++decimals) {
      // E.g. volume 64 gives 25.098…, so 0 decimals tries "25%", which reads as 0.25, and 0.25·255
      // = 63.75 rounds to 64, so it is kept.
      const std::string text = fixed(volume * 100.0 / 255.0, decimals) + w->gap + "%";
      const auto v = parseQuantity(text, Unit::Plain);
      if (v && *v >= 0.0 && *v <= 1.0 && std::nearbyint(*v * 255.0) == volume) return text;
    }
  }
  // Old text not written as a plain percentage, or no percentage that reads back to the volume,
  // gives the bare integer.
  return std::to_string(volume);
}

}  // namespace corv::songtool::edit

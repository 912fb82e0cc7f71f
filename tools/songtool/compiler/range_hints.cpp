#include "tools/songtool/compiler/range_hints.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/modules/envelope.h"
#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

// Parameters whose range another parameter of the kind multiplies.
struct ScaledBy {
  uint32_t kind;
  std::string_view params[3];
  std::string_view scale;
};
constexpr ScaledBy kScaledBy[] = {
    {KIND_ENVELOPE, {"attack", "decay", "release"}, "time_scale"},
};

const ParamInfo* findParam(const KindInfo& kind, std::string_view name) {
  for (const ParamInfo& p : kind.params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

double largest(const ParamInfo& p) {
  return std::max(gridValue(p.spec.min, p.spec), gridValue(p.spec.max, p.spec));
}

// A scale on its own grid that brings `value` onto p's grid within its range: whole numbers
// first, then the scale's steps; 0 when none does.
double fittingScale(const ParamInfo& p, const ParamInfo& scale, double value) {
  const double most = largest(scale);
  const double step = gridValue(1, scale.spec) - gridValue(0, scale.spec);
  const auto fits = [&](double k) {
    if (!valueToRaw(k, scale.spec, scale.unit).ok || valueToRaw(k, scale.spec, scale.unit).rounded)
      return false;
    const RawResult r = valueToRaw(value / k, p.spec, p.unit);
    return r.ok && !r.rounded;
  };
  for (double k = std::ceil(value / largest(p)); k <= most; ++k) {
    if (fits(k)) return k;
  }
  for (double k = std::ceil(value / largest(p) / step) * step; k <= most; k += step) {
    if (fits(k)) return k;
  }
  return 0.0;
}

}  // namespace

std::string rangeHint(uint32_t kind, const ParamInfo& p, double value) {
  const KindInfo* info = kindInfo(kind);
  if (info == nullptr || !(value > 0)) return "";
  for (const ScaledBy& s : kScaledBy) {
    if (s.kind != kind ||
        std::find(std::begin(s.params), std::end(s.params), p.name) == std::end(s.params))
      continue;
    const ParamInfo* scale = findParam(*info, s.scale);
    if (scale == nullptr) return "";
    std::string list;
    for (size_t i = 0; i < std::size(s.params); ++i)
      list += (i == 0                         ? ""
               : i + 1 == std::size(s.params) ? " and "
                                              : ", ") +
              std::string(s.params[i]);
    const std::string suffix(unitSuffix(p.unit));
    std::string hint = "; the " + std::string(info->name) + "'s " + std::string(s.scale) +
                       " (up to " + formatNumber(largest(*scale)) + ") multiplies its " + list;
    if (const double k = fittingScale(p, *scale, value); k > 0) {
      hint += ": write " + std::string(p.name) + ": " + formatNumber(value / k) +
              (suffix.empty() ? "" : " " + suffix) + " with " + std::string(s.scale) + ": " +
              formatNumber(k);
    } else {
      hint += ", so the longest is " + formatNumber(largest(p) * largest(*scale)) +
              (suffix.empty() ? "" : " " + suffix);
    }
    return hint;
  }
  return "";
}

}  // namespace corv::songtool

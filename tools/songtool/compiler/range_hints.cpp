/*
 * Builds the text added to an "outside the range" message when the parameter's descriptor row
 * names a multiplier parameter. rangeHint lists every parameter of the kind that shares that
 * multiplier. It then asks fittingScale for a multiplier k such that both value / k and k land
 * exactly on their grids. If such a k exists, it proposes that split; otherwise it states the
 * largest product the two parameters can reach.
 */
#include "tools/songtool/compiler/range_hints.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

// Takes the larger grid value of the two ends, so the result does not depend on whether min or max
// maps higher.
double largest(const ParamInfo& p) {
  return std::max(gridValue(p.spec.min, p.spec), gridValue(p.spec.max, p.spec));
}

// A scale on its own grid that brings `value` onto p's grid within its range: whole numbers
// first, then the scale's steps; 0 when none does.
double fittingScale(const ParamInfo& p, const ParamInfo& scale, double value) {
  const double most = largest(scale);
  // The spacing of the scale's grid, taken from raw 0 to raw 1.
  const double step = gridValue(1, scale.spec) - gridValue(0, scale.spec);
  const auto fits = [&](double k) {
    const auto onScaleGrid = valueToRaw(k, scale.spec, scale.unit);
    if (!onScaleGrid || onScaleGrid->rounded) return false;
    const auto r = valueToRaw(value / k, p.spec, p.unit);
    return r && !r->rounded;
  };
  // The search starts at the smallest whole k that brings value / k within p's reach. With a value
  // of 20 and a largest(p) of 8, k starts at 3. Both value / k and k must land without rounding.
  for (double k = std::ceil(value / largest(p)); k <= most; ++k) {
    if (fits(k)) return k;
  }
  // The second pass walks the scale's own steps, starting from the first multiple of `step` at or
  // above the lower bound.
  for (double k = std::ceil(value / largest(p) / step) * step; k <= most; k += step) {
    if (fits(k)) return k;
  }
  return 0.0;
}

}  // namespace

std::string rangeHint(uint32_t kind, const ParamInfo& p, double value) {
  const KindInfo* info = kindInfo(kind);
  // `!(value > 0)` also rejects NaN. A kind that is unknown or a multiplier index that is out of
  // range yields no hint.
  if (info == nullptr || !(value > 0) || p.multiplier < 0 ||
      static_cast<size_t>(p.multiplier) >= info->params.size())
    return "";
  const ParamInfo& scale = info->params[static_cast<size_t>(p.multiplier)];
  // Every parameter the same one multiplies, in row order: "attack, decay and release".
  std::vector<std::string_view> scaled;
  for (const ParamInfo& q : info->params) {
    if (q.multiplier == p.multiplier) scaled.push_back(q.name);
  }
  std::string list;
  for (size_t i = 0; i < scaled.size(); ++i)
    list += (i == 0 ? "" : i + 1 == scaled.size() ? " and " : ", ") + std::string(scaled[i]);
  const std::string suffix(unitSuffix(p.unit));
  std::string hint = "; the " + std::string(info->name) + "'s " + scale.name + " (up to " +
                     formatNumber(largest(scale)) + ") multiplies its " + list;
  // A k of 0 means fittingScale found no exact split, so the message states the longest reachable
  // value instead.
  if (const double k = fittingScale(p, scale, value); k > 0) {
    hint += ": write " + std::string(p.name) + ": " + formatNumber(value / k) +
            (suffix.empty() ? "" : " " + suffix) + " with " + scale.name + ": " + formatNumber(k);
  } else {
    hint += ", so the longest is " + formatNumber(largest(p) * largest(scale)) +
            (suffix.empty() ? "" : " " + suffix);
  }
  return hint;
}

}  // namespace corv::songtool

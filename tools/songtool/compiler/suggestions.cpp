/*
 * Measures how far apart two names are, ignoring case, and turns that into the hints the compiler
 * adds to its messages. closest picks the choice within two edits. suggest wraps that choice in
 * "did you mean", or else lists each distinct choice once. quoted hands its text to quotedCut.
 * These are pure functions with no shared state.
 */
#include "tools/songtool/compiler/suggestions.h"

#include <algorithm>
#include <cctype>

#include "tools/songtool/cells.h"

namespace corv::songtool {

size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Only one row of the table is kept: diagonal holds the previous row's value at j-1 before it
    // is overwritten, and up saves the value at j for the next step. For example, "osc" and "Osc"
    // give 0, and "lfo" and "lof" give 2.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string closest(std::string_view name, const std::vector<std::string>& choices) {
  std::string best;
  // Starting at 3 lets only distances 0..2 win. The strict '<' keeps the first of equal choices,
  // and when nothing is close enough the result is "".
  size_t bestDistance = 3;
  for (const std::string& c : choices) {
    const size_t d = editDistance(name, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

std::string suggest(std::string_view name, const std::vector<std::string>& choices) {
  if (const std::string best = closest(name, choices); !best.empty())
    return " (did you mean '" + best + "'?)";
  if (choices.empty()) return " (there are none)";
  std::string list;
  std::vector<std::string> listed;
  for (const std::string& c : choices) {
    if (std::find(listed.begin(), listed.end(), c) != listed.end()) continue;
    listed.push_back(c);
    list += (list.empty() ? "" : ", ") + c;
  }
  return " (expected one of: " + list + ")";
}

std::string quoted(std::string_view s) { return quotedCut(s); }

}  // namespace corv::songtool

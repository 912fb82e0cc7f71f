/*
 * Turns track and pattern indexes into the names a compiled source gives, falling back to "track
 * N" or "pattern N" when the input was a stream, the index is out of range or the name is empty.
 * positionPatterns condenses what the tracks play at one order position into a single slash-joined
 * label.
 */
#include "tools/songtool/song_input.h"

#include <algorithm>

namespace corv::songtool {

namespace {

std::string nameOf(const std::vector<std::string>* names, int i, const char* kind) {
  if (names != nullptr && i >= 0 && static_cast<size_t>(i) < names->size() &&
      !(*names)[i].empty()) {
    return (*names)[i];
  }
  return std::string(kind) + " " + std::to_string(i);
}

}  // namespace

std::string trackName(const LoadedInput& in, int t) {
  return nameOf(in.compiled ? &in.compiled->trackNames : nullptr, t, "track");
}

std::string patternName(const LoadedInput& in, int p) {
  return nameOf(in.compiled ? &in.compiled->patternNames : nullptr, p, "pattern");
}

std::string positionPatterns(const LoadedInput& in, int orderPos, int pattern) {
  if (!in.compiled || static_cast<size_t>(orderPos) >= in.compiled->positionPatterns.size())
    return patternName(in, pattern);
  std::vector<std::pair<std::string, int>> counts;  // name, tracks playing it; in track order
  for (const std::string& name : in.compiled->positionPatterns[orderPos]) {
    if (name.empty()) continue;
    auto it =
        std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
    if (it == counts.end()) {
      counts.emplace_back(name, 1);
    } else {
      ++it->second;
    }
  }
  // Counts are kept in first-seen order, and the stable sort by descending count keeps that order
  // among ties; for example, tracks playing A, B, A, C give "A/B/C".
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text;
  for (const auto& [name, count] : counts) text += (text.empty() ? "" : "/") + name;
  // If every track is silent here, the text is empty.
  return text;
}

std::vector<std::string> trackNames(const LoadedInput& in, const Engine& engine) {
  std::vector<std::string> names;
  for (int t = 0; t < engine.song.song.trackCount; ++t) names.push_back(trackName(in, t));
  return names;
}

}  // namespace corv::songtool

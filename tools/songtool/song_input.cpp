#include "tools/songtool/song_input.h"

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

std::vector<std::string> trackNames(const LoadedInput& in, const Engine& engine) {
  std::vector<std::string> names;
  for (int t = 0; t < engine.song.song.trackCount; ++t) names.push_back(trackName(in, t));
  return names;
}

}  // namespace corv::songtool

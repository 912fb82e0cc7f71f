// The picture of a render, to read at a glance: a spectrogram (log frequency, dB colour scale) over
// a level-over-time strip (peak per column and short-term loudness), with the time in seconds
// along the bottom and every order position marked with its pattern name.
//
// Threading: pure function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::analysis {

struct PictureMarker {
  int64_t frame = 0;  // where the order position starts in the render
  std::string label;  // for example "3 chorus"
};

struct PictureInput {
  const int16_t* pcm = nullptr;  // the 16-bit stereo output, interleaved
  int64_t frames = 0;
  std::vector<PictureMarker> markers;
  std::string title;
};

// The picture as PNG file bytes.
std::vector<uint8_t> renderPicture(const PictureInput& input);

}  // namespace corv::analysis

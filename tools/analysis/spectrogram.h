// Short-time spectrum of a stereo render for pictures: Hann-windowed FFTs (KISS FFT) of the mono
// sum, one per picture column, read on a logarithmic frequency axis in dB relative to a full-scale
// sine.
//
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <vector>

namespace corv::analysis {

struct SpectrogramShape {
  int columns = 0;          // time steps, evenly spread over the render
  int rows = 0;             // frequency steps, row 0 the highest frequency
  double lowHz = 30.0;      // bottom edge of the last row
  double highHz = 20000.0;  // top edge of row 0
  int fftSize = 4096;
};

// Row of frequency `hz` on the shape's log axis (fractional; row 0 at the top).
double frequencyRow(const SpectrogramShape& shape, double hz);

// columns x rows levels in dB (column-major: [column * rows + row]); each value is the strongest
// bin within the row's band, or the band's centre read between bins where the band is narrower
// than a bin. Silence is -200 dB.
std::vector<float> spectrogramDb(const int16_t* pcm, int64_t frames, const SpectrogramShape& shape);

}  // namespace corv::analysis

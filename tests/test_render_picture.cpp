// The render picture: where the spectrogram puts a tone and how loud it says it is, that the PNG
// decodes and marks clipping only when samples clip, and that labels are drawn whole.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tools/analysis/canvas.h"
#include "tools/analysis/render_picture.h"
#include "tools/analysis/spectrogram.h"

namespace corv::analysis {
namespace {

std::vector<int16_t> tone(double hz, double amplitude, int frames) {
  std::vector<int16_t> pcm;
  for (int f = 0; f < frames; ++f) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * hz * f / 44100.0);
    const auto s = static_cast<int16_t>(std::clamp(std::lround(v * 32767), -32767L, 32767L));
    pcm.push_back(s);
    pcm.push_back(s);
  }
  return pcm;
}

TEST(Spectrogram, PutsAToneOnItsRowAtItsLevel) {
  struct Case {
    double hz;
    double amplitude;
  };
  const Case cases[] = {{60, 0.5}, {440, 0.5}, {1000, 0.1}, {9000, 0.5}, {16000, 0.25}};
  SpectrogramShape shape;
  shape.columns = 4;
  shape.rows = 200;
  for (const Case& c : cases) {
    const std::vector<int16_t> pcm = tone(c.hz, c.amplitude, 44100);
    const std::vector<float> db = spectrogramDb(pcm.data(), 44100, shape);
    const float* column = &db[1 * shape.rows];  // away from the zero padding at the edges
    const int loudest = static_cast<int>(std::max_element(column, column + shape.rows) - column);
    // Within a row, or within one FFT bin (10.8 Hz) where a bin spans several rows.
    const double binRows = frequencyRow(shape, c.hz) - frequencyRow(shape, c.hz + 44100.0 / 4096);
    EXPECT_NEAR(loudest, frequencyRow(shape, c.hz), std::max(1.5, binRows)) << c.hz;
    // Hann window: a tone between two bins reads up to 1.4 dB low.
    EXPECT_NEAR(column[loudest], 20 * std::log10(c.amplitude), 1.5) << c.hz;
  }
}

TEST(Spectrogram, SilenceIsTheFloor) {
  SpectrogramShape shape;
  shape.columns = 3;
  shape.rows = 50;
  std::vector<int16_t> pcm(2 * 10000, 0);
  for (float v : spectrogramDb(pcm.data(), 10000, shape)) EXPECT_EQ(v, -200.0f);
}

// Pixels of the colour the picture uses to mark clipped columns.
int clipMarks(const std::vector<uint8_t>& png, int* width, int* height) {
  int channels = 0;
  unsigned char* rgb =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), width, height, &channels, 3);
  EXPECT_NE(rgb, nullptr);
  if (rgb == nullptr) return -1;
  int marks = 0;
  for (int i = 0; i < *width * *height; ++i) {
    if (rgb[3 * i] == 255 && rgb[3 * i + 1] == 40 && rgb[3 * i + 2] == 40) ++marks;
  }
  stbi_image_free(rgb);
  return marks;
}

// Glyphs heavy in strokes ('@', '8') used to fill the font's vertex buffer before the label's end,
// which then lost the strokes of its last characters: "8 @8" read "8 @3".
TEST(Canvas, EveryCharacterOfALabelIsDrawnWhole) {
  const std::string label = "8 @8 @8 @8";
  Canvas c(200, 16, {0, 0, 0});
  c.text(0, 0, label, {255, 255, 255});
  const int w = textWidth("8");
  const auto glyph = [&](int x0) {
    std::vector<int> lit;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < w; ++x) lit.push_back(c.at(x0 + x, y).r);
    }
    return lit;
  };
  const std::vector<int> first = glyph(0);
  EXPECT_GT(std::count(first.begin(), first.end(), 255), 10);
  for (size_t k = 1; k < label.size(); ++k) {
    if (label[k] == '8') {
      EXPECT_EQ(glyph(textWidth(label.substr(0, k))), first) << k;
    }
  }
}

TEST(RenderPicture, DecodesAndMarksClippingOnlyWhereSamplesClip) {
  struct Case {
    double amplitude;
    bool clips;
  };
  for (const Case& c : {Case{0.5, false}, Case{1.5, true}}) {
    const std::vector<int16_t> pcm = tone(220, c.amplitude, 3 * 44100);
    PictureInput in;
    in.pcm = pcm.data();
    in.frames = 3 * 44100;
    in.title = "tone";
    in.markers = {{0, "0 intro"}, {44100, "1 verse"}};
    int width = 0, height = 0;
    const int marks = clipMarks(renderPicture(in), &width, &height);
    EXPECT_GT(width, 1000);
    EXPECT_GT(height, 400);
    EXPECT_EQ(marks > 0, c.clips) << c.amplitude;
  }
}

}  // namespace
}  // namespace corv::analysis

/*
 * Holds an RGB picture as one byte vector of three bytes per pixel, rows top to bottom, and draws
 * into it. set and blend write single pixels and drop any outside the picture, fillRect and
 * verticalLine loop over them, and text turns stb_easy_font's glyph quads into filled rectangles.
 * png hands the same bytes to stb_image_write with a row stride of width times three and gathers
 * the encoded output through a callback.
 */
#include "tools/analysis/canvas.h"

#include <stb_image_write.h>

#include <algorithm>
#include <stdexcept>

// stb_easy_font keeps its glyph tables in static data of the including unit; only its print and
// width functions are used.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

namespace corv::analysis {
namespace {

// stb_easy_font's vertex: x, y, z, then four colour bytes.
struct FontVertex {
  // The layout must match the vertices stb_easy_font_print writes: the buffer size handed to it is
  // counted in sizeof(FontVertex), and each quad is read back as four of these.
  float x, y, z;
  unsigned char color[4];
};

}  // namespace

Canvas::Canvas(int width, int height, Rgb background)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 3) {
  fillRect(0, 0, width, height, background);
}

Rgb Canvas::at(int x, int y) const {
  // Unlike set, there is no bounds check here: x and y must lie inside the picture.
  const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
  return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
}

void Canvas::set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
  pixels_[i] = c.r;
  pixels_[i + 1] = c.g;
  pixels_[i + 2] = c.b;
}

void Canvas::blend(int x, int y, Rgb c, double alpha) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const Rgb o = at(x, y);
  auto mix = [alpha](uint8_t a, uint8_t b) {
    // Linear mix rounded to nearest: old 100, new 200, alpha 0.25 gives 100 + 25 + 0.5 = 125.5,
    // stored as 125; alpha 0 keeps the old value and alpha 1 gives the new one.
    return static_cast<uint8_t>(a + (static_cast<double>(b) - a) * alpha + 0.5);
  };
  set(x, y, {mix(o.r, c.r), mix(o.g, c.g), mix(o.b, c.b)});
}

void Canvas::fillRect(int x, int y, int w, int h, Rgb c) {
  // Clips the rectangle to the picture first, e.g. x = -3, w = 10 on a 5-pixel-wide canvas covers
  // columns 0 to 4; a width or height of zero or less draws nothing.
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(width_, x + w), y1 = std::min(height_, y + h);
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) set(xx, yy, c);
  }
}

void Canvas::verticalLine(int x, int y0, int y1, Rgb c, double alpha) {
  // Half-open range: rows y0 to y1 - 1 are blended, and y1 <= y0 draws nothing.
  for (int y = y0; y < y1; ++y) blend(x, y, c, alpha);
}

void Canvas::text(int x, int y, const std::string& s, Rgb c, int scale) {
  // stb_easy_font stops at a full buffer without saying so, and glyphs such as '@' and '8' take
  // more than the documented average of about 270 bytes: grow it until one quad's room is left.
  std::vector<FontVertex> quads(s.size() * 20 + 16);
  // stb_easy_font_print takes a non-const char pointer, so it is given a copy.
  std::string copy = s;
  int count = 0;
  for (;;) {
    const int bytes = static_cast<int>(quads.size() * sizeof(FontVertex));
    count = stb_easy_font_print(0, 0, copy.data(), nullptr, quads.data(), bytes);
    // The buffer is big enough once one spare quad of four vertices is left after the `count`
    // written; "ab" starts with 56 vertices (14 quads), so up to 13 quads stop the loop at once.
    if (static_cast<size_t>(count + 1) * 4 <= quads.size()) break;
    quads.resize(quads.size() * 2);
  }
  for (int q = 0; q < count; ++q) {
    const FontVertex* v = &quads[static_cast<size_t>(q) * 4];
    // Each quad becomes the axis-aligned box around its four vertices.
    float minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
    for (int k = 1; k < 4; ++k) {
      minX = std::min(minX, v[k].x);
      maxX = std::max(maxX, v[k].x);
      minY = std::min(minY, v[k].y);
      maxY = std::max(maxY, v[k].y);
    }
    // Offsets are truncated to int and then scaled: a quad from (1, 2) to (2, 5) at scale 2 fills
    // a 2 by 6 block starting at (x + 2, y + 4).
    fillRect(x + static_cast<int>(minX) * scale, y + static_cast<int>(minY) * scale,
             static_cast<int>(maxX - minX) * scale, static_cast<int>(maxY - minY) * scale, c);
  }
}

int textWidth(const std::string& s, int scale) {
  // Copied for the same non-const char pointer reason as in text(); the glyph width comes from
  // stb_easy_font and is multiplied by scale, as text() does.
  std::string copy = s;
  return stb_easy_font_width(copy.data()) * scale;
}

std::vector<uint8_t> Canvas::png() const {
  std::vector<uint8_t> bytes;
  // The encoder may call this several times; each call appends its chunk, so the vector ends up
  // holding the whole file.
  auto sink = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
  };
  // A zero return from the encoder is its failure signal and becomes an exception instead of an
  // empty result.
  if (stbi_write_png_to_func(sink, &bytes, width_, height_, 3, pixels_.data(), width_ * 3) == 0) {
    throw std::runtime_error("cannot encode the picture as PNG");
  }
  return bytes;
}

}  // namespace corv::analysis

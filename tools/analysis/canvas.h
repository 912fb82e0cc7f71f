// An RGB picture in memory with the few drawing operations the render picture needs: rectangles,
// blended lines, text (stb_easy_font's bitmap glyphs) and PNG encoding (stb_image_write).
//
// Threading: a Canvas belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::analysis {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

class Canvas {
 public:
  Canvas(int width, int height, Rgb background);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const;
  void set(int x, int y, Rgb c);  // outside the picture: nothing
  // Mixes `c` into the pixel with weight `alpha` (0..1).
  void blend(int x, int y, Rgb c, double alpha);
  void fillRect(int x, int y, int w, int h, Rgb c);
  void verticalLine(int x, int y0, int y1, Rgb c, double alpha);
  // Text with its top-left corner at (x, y); `scale` 1 gives glyphs about 7 pixels high.
  void text(int x, int y, const std::string& s, Rgb c, int scale = 1);
  // PNG file bytes (8-bit RGB).
  std::vector<uint8_t> png() const;

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;  // rows top to bottom, RGB
};

// Width in pixels of `s` as text() draws it.
int textWidth(const std::string& s, int scale = 1);

}  // namespace corv::analysis

/*
 * Renders a PNG picture of stereo 44.1 kHz 16-bit output: a title, a spectrogram with frequency
 * labels, a strip with per-column sample peaks and the short-term loudness line, a time axis and
 * labelled marker lines. renderPicture sizes a Canvas from the layout constants and calls the four
 * drawing steps in a fixed order, so marker lines are blended over the spectrogram and strip
 * already drawn. With no frames, only the title is drawn. Every x position maps frames linearly
 * onto the 1280 plot columns.
 */
#include "tools/analysis/render_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/analysis/canvas.h"
#include "tools/analysis/level_report.h"
#include "tools/analysis/spectrogram.h"

namespace corv::analysis {
namespace {

constexpr double RATE = 44100.0;

// Layout in pixels.
constexpr int LEFT = 64;
constexpr int RIGHT = 16;
constexpr int PLOT_WIDTH = 1280;
constexpr int TITLE_TOP = 8;
constexpr int MARKER_TOP = 28;
constexpr int SPECTRUM_TOP = 44;
constexpr int SPECTRUM_HEIGHT = 360;
// STRIP_TOP is 412, AXIS_TOP 536, HEIGHT 572 and WIDTH 1360 pixels.
constexpr int STRIP_TOP = SPECTRUM_TOP + SPECTRUM_HEIGHT + 8;
constexpr int STRIP_HEIGHT = 120;
constexpr int AXIS_TOP = STRIP_TOP + STRIP_HEIGHT + 4;
constexpr int HEIGHT = AXIS_TOP + 36;
constexpr int WIDTH = LEFT + PLOT_WIDTH + RIGHT;

// The spectrogram's dB range and the strip's level range.
constexpr double SPECTRUM_FLOOR_DB = -110.0;
constexpr double SPECTRUM_TOP_DB = -10.0;
constexpr double STRIP_FLOOR_DB = -60.0;
constexpr int LOUDNESS_HOP = 4410;  // short-term loudness every 0.1 s

constexpr Rgb BACKGROUND{18, 18, 24};
constexpr Rgb TEXT{220, 220, 225};
constexpr Rgb DIM_TEXT{150, 150, 160};
constexpr Rgb PEAK_LABEL{110, 150, 210};
constexpr Rgb GRID{255, 255, 255};
constexpr Rgb PEAK_FILL{46, 74, 118};
constexpr Rgb LOUDNESS_LINE{255, 170, 40};
constexpr Rgb CLIP_MARK{255, 40, 40};

// Dark blue through purple and orange to pale yellow: loud is bright.
Rgb colourOf(double t) {
  static constexpr std::array<Rgb, 6> stops{Rgb{0, 0, 4},     Rgb{40, 11, 84},  Rgb{101, 21, 110},
                                            Rgb{188, 55, 84}, Rgb{249, 142, 9}, Rgb{252, 255, 164}};
  // Scales t onto the five spans between stops; t = 1 gives 5, and clamping i to 4 makes it the
  // last stop exactly.
  t = std::clamp(t, 0.0, 1.0) * (stops.size() - 1);
  const size_t i = std::min(stops.size() - 2, static_cast<size_t>(t));
  const double w = t - i;
  // The bytes are promoted to int, so a falling span such as 188 to 101 mixes correctly: t = 0.5
  // gives i = 2, w = 0.5 and red 101 + 43.5 + 0.5 = 145.
  auto mix = [w](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * w + 0.5); };
  return {mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g),
          mix(stops[i].b, stops[i + 1].b)};
}

int stripY(double db) {
  // 0 dB maps to the strip's top row and -60 dB or below to its bottom row; -30 dB gives t = 0.5,
  // 59 rows up, y = 472.
  const double t = std::clamp((db - STRIP_FLOOR_DB) / -STRIP_FLOOR_DB, 0.0, 1.0);
  return STRIP_TOP + STRIP_HEIGHT - 1 - static_cast<int>(t * (STRIP_HEIGHT - 1));
}

void drawSpectrum(Canvas& c, const PictureInput& in) {
  SpectrogramShape shape;
  shape.columns = PLOT_WIDTH;
  shape.rows = SPECTRUM_HEIGHT;
  const std::vector<float> db = spectrogramDb(in.pcm, in.frames, shape);
  for (int x = 0; x < PLOT_WIDTH; ++x) {
    for (int y = 0; y < SPECTRUM_HEIGHT; ++y) {
      // The spectrogram values are stored column by column: column x, row y sits at x * rows + y.
      const double v = db[static_cast<size_t>(x) * SPECTRUM_HEIGHT + y];
      // -110 dB gives 0 and -10 dB gives 1; values outside that range are clamped in colourOf.
      const double t = (v - SPECTRUM_FLOOR_DB) / (SPECTRUM_TOP_DB - SPECTRUM_FLOOR_DB);
      c.set(LEFT + x, SPECTRUM_TOP + y, colourOf(t));
    }
  }
  static constexpr std::array<std::pair<double, const char*>, 9> ticks{{{50, "50"},
                                                                        {100, "100"},
                                                                        {200, "200"},
                                                                        {500, "500"},
                                                                        {1000, "1k"},
                                                                        {2000, "2k"},
                                                                        {5000, "5k"},
                                                                        {10000, "10k"},
                                                                        {20000, "20k"}}};
  for (const auto& [hz, label] : ticks) {
    const int y = SPECTRUM_TOP + static_cast<int>(frequencyRow(shape, hz));
    c.fillRect(LEFT - 4, y, 4, 1, DIM_TEXT);
    // The label sits 8 pixels left of the plot, right-aligned, and raised 3 pixels to centre the
    // 7-pixel glyphs on the tick.
    c.text(LEFT - 8 - textWidth(label), y - 3, label, DIM_TEXT);
  }
  c.text(4, SPECTRUM_TOP + SPECTRUM_HEIGHT / 2, "Hz", DIM_TEXT);
}

void drawLevels(Canvas& c, const PictureInput& in) {
  c.fillRect(LEFT, STRIP_TOP, PLOT_WIDTH, STRIP_HEIGHT, Rgb{10, 10, 14});
  for (double db : {-12.0, -24.0, -36.0, -48.0}) {
    const int y = stripY(db);
    // Every fourth pixel at 25%, giving a faint dotted line.
    for (int x = 0; x < PLOT_WIDTH; x += 4) c.blend(LEFT + x, y, GRID, 0.25);
  }
  for (double db : {0.0, -20.0, -40.0}) {
    char label[16];
    std::snprintf(label, sizeof label, "%.0f", db);
    c.text(LEFT - 8 - textWidth(label), stripY(db) - 3, label, DIM_TEXT);
  }
  c.text(4, STRIP_TOP + 4, "peak", PEAK_LABEL);
  c.text(4, STRIP_TOP + 16, "LUFS S", LOUDNESS_LINE);

  const std::vector<double> loudness = shortTermLoudness(in.pcm, in.frames, LOUDNESS_HOP);
  int previousY = -1;
  for (int x = 0; x < PLOT_WIDTH; ++x) {
    const int64_t f0 = in.frames * x / PLOT_WIDTH;
    // Each column gets at least one frame: with 1000 frames, columns 0 and 1 both read frame 0.
    const int64_t f1 = std::max(f0 + 1, in.frames * (x + 1) / PLOT_WIDTH);
    int peak = 0;
    for (int64_t f = f0; f < std::min(f1, in.frames); ++f) {
      peak = std::max({peak, std::abs(static_cast<int>(in.pcm[2 * f])),
                       std::abs(static_cast<int>(in.pcm[2 * f + 1]))});
    }
    if (peak > 0) {
      // Peak relative to 32768: 16384 gives about -6.02 dB.
      const int y = stripY(20.0 * std::log10(peak / 32768.0));
      c.fillRect(LEFT + x, y, 1, STRIP_TOP + STRIP_HEIGHT - y, PEAK_FILL);
    }
    // A red mark at the top of any column where a sample reached the 16-bit limit.
    if (peak >= 32767) c.fillRect(LEFT + x, STRIP_TOP, 1, 6, CLIP_MARK);

    // Reading k comes after (k + 1) * 4410 frames, so f1 / 4410 readings are complete by the
    // column's end, and the last of them is drawn.
    const size_t hop = static_cast<size_t>(f1 / LOUDNESS_HOP);
    // Before the first reading, or in silence (-inf), the line breaks instead of joining across
    // the gap.
    if (hop == 0 || hop > loudness.size() || !std::isfinite(loudness[hop - 1])) {
      previousY = -1;
      continue;
    }
    const int y = stripY(loudness[hop - 1]);
    const int from = previousY < 0 ? y : std::min(previousY, y);
    const int to = previousY < 0 ? y : std::max(previousY, y);
    // Spans from the previous column's y to this one, so steep changes stay connected, and is two
    // pixels thick.
    c.fillRect(LEFT + x, from - 1, 1, to - from + 2, LOUDNESS_LINE);
    previousY = y;
  }
}

// A tick every 1, 2, 5, 10, 15, 30 or 60 s: the smallest step giving at most 16 ticks.
double timeStep(double seconds) {
  for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0}) {
    // 100 s skips 5 s (20 ticks) and takes 10 s; longer than 960 s falls back to 120 s.
    if (seconds / step <= 16) return step;
  }
  return 120.0;
}

void drawTimeAxis(Canvas& c, const PictureInput& in) {
  const double seconds = in.frames / RATE;
  const double step = timeStep(seconds);
  // The small margin keeps a tick at the exact end despite accumulated rounding of t.
  for (double t = 0; t <= seconds + 1e-9; t += step) {
    const int x = LEFT + static_cast<int>(t / seconds * (PLOT_WIDTH - 1));
    c.fillRect(x, AXIS_TOP, 1, 4, DIM_TEXT);
    char label[16];
    std::snprintf(label, sizeof label, "%.0f", t);
    c.text(x - textWidth(label) / 2, AXIS_TOP + 8, label, DIM_TEXT);
  }
  c.text(LEFT + PLOT_WIDTH / 2 - 10, AXIS_TOP + 22, "seconds", DIM_TEXT);
}

// The longest start of `label` (cut at a space, then shortened with "..") that fits `width`
// pixels; its first word (the position) alone, or nothing, when even that is too wide.
std::string fitted(const std::string& label, int width) {
  if (textWidth(label) <= width) return label;
  // With no space, the first word is the whole label.
  const size_t firstSpace = std::min(label.find(' '), label.size());
  // At least one character after the first word, or the cut says nothing.
  for (size_t end = label.size(); end > firstSpace + 1; --end) {
    const std::string cut = label.substr(0, end) + "..";
    if (textWidth(cut) <= width) return cut;
  }
  const std::string first = label.substr(0, firstSpace);
  // If even the first word is too wide, the label is dropped.
  return textWidth(first) <= width ? first : "";
}

void drawMarkers(Canvas& c, const PictureInput& in) {
  const auto xOf = [&](int64_t frame) {
    return LEFT + static_cast<int>(static_cast<double>(frame) / in.frames * PLOT_WIDTH);
  };
  int labelEnd = -1;  // labels that would overlap the previous one are left out
  for (size_t i = 0; i < in.markers.size(); ++i) {
    const PictureMarker& m = in.markers[i];
    // Markers outside the rendered frames get neither a line nor a label.
    if (m.frame < 0 || m.frame >= in.frames) continue;
    const int x = xOf(m.frame);
    c.verticalLine(x, MARKER_TOP + 10, STRIP_TOP + STRIP_HEIGHT, GRID, 0.45);
    // The line is still drawn when the label would overlap the previous one.
    if (x + 2 <= labelEnd) continue;
    // A label is cut short rather than run into the next position's.
    int room = LEFT + PLOT_WIDTH - (x + 2);
    for (size_t k = i + 1; k < in.markers.size(); ++k) {
      // Skips later markers at the same frame and stops at the first one further on; the label may
      // run up to 6 pixels before that marker's label.
      if (in.markers[k].frame > m.frame && in.markers[k].frame < in.frames) {
        room = xOf(in.markers[k].frame) - (x + 2) - 6;
        break;
      }
    }
    const std::string label = fitted(m.label, room);
    if (label.empty()) continue;
    c.text(x + 2, MARKER_TOP, label, TEXT);
    // Records where this label ends, plus a 6-pixel gap, for the overlap test of the next markers.
    labelEnd = x + 2 + textWidth(label) + 6;
  }
}

}  // namespace

std::vector<uint8_t> renderPicture(const PictureInput& in) {
  Canvas c(WIDTH, HEIGHT, BACKGROUND);
  // The title at scale 2, about 14 pixels high.
  c.text(LEFT, TITLE_TOP, in.title, TEXT, 2);
  // The drawing steps divide by the frame count, so they only run when there is at least one
  // frame.
  if (in.frames > 0) {
    drawSpectrum(c, in);
    drawLevels(c, in);
    drawTimeAxis(c, in);
    drawMarkers(c, in);
  }
  return c.png();
}

}  // namespace corv::analysis

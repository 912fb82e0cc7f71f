/*
 * Builds a spectrogram column by column. Each column takes fftSize mono samples centred on the
 * column's time, applies a Hann window, scales them so a full-scale sine's bin reads 0 dB, and
 * runs a KISS FFT. The bins are then gathered into rows on a logarithmic frequency axis. rowEdgeHz
 * and frequencyRow are inverses of each other: row edges fall geometrically from highHz at the top
 * to lowHz at the bottom. The result is stored column-major with a floor of -200 dB.
 */
#include "tools/analysis/spectrogram.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace corv::analysis {
namespace {

constexpr double RATE = 44100.0;
constexpr double FLOOR_DB = -200.0;

struct FftDeleter {
  void operator()(kiss_fft_state* cfg) const { kiss_fft_free(cfg); }
};

double powerToDb(double power) {
  return power > 0 ? std::max(FLOOR_DB, 10.0 * std::log10(power)) : FLOOR_DB;
}

// For example, with 100 rows, lowHz 30 and highHz 20000, edge 50 is 20000·(30/20000)^0.5 ≈ 775 Hz.
double rowEdgeHz(const SpectrogramShape& s, double row) {
  const double t = row / s.rows;  // 0 at the top edge, 1 at the bottom edge
  return s.highHz * std::pow(s.lowHz / s.highHz, t);
}

}  // namespace

// Gives row 0 for highHz and `rows` for lowHz, matching rowEdgeHz.
double frequencyRow(const SpectrogramShape& s, double hz) {
  return s.rows * std::log(hz / s.highHz) / std::log(s.lowHz / s.highHz);
}

std::vector<float> spectrogramDb(const int16_t* pcm, int64_t frames, const SpectrogramShape& s) {
  const int n = s.fftSize;
  // The 0 asks for a forward transform.
  std::unique_ptr<kiss_fft_state, FftDeleter> cfg(kiss_fft_alloc(n, 0, nullptr, nullptr));
  std::vector<double> window(n);
  double windowSum = 0;
  for (int i = 0; i < n; ++i) {
    // The denominator is n, not n − 1, which makes the window periodic.
    window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
    windowSum += window[i];
  }
  // A full-scale sine's bin reaches (windowSum / 2) before scaling: that is 0 dB.
  const double norm = 2.0 / (windowSum * 32768.0);
  // With the default 4,096-point FFT, one bin is about 10.77 Hz.
  const double binHz = RATE / n;

  std::vector<kiss_fft_cpx> in(n), out(n);
  std::vector<double> power(n / 2 + 1);
  std::vector<float> result(static_cast<size_t>(s.columns) * s.rows, static_cast<float>(FLOOR_DB));
  for (int c = 0; c < s.columns; ++c) {
    // Centres each FFT on the middle of its column's span of time. With 441,000 frames and 100
    // columns, column 0 is centred on frame 2,205.
    const int64_t centre =
        static_cast<int64_t>((c + 0.5) * static_cast<double>(frames) / s.columns);
    for (int i = 0; i < n; ++i) {
      // Frames before the start or past the end of the render count as zero, so the edge columns
      // are partly padding.
      const int64_t f = centre - n / 2 + i;
      double mono = 0;
      // Averages left and right in double.
      if (f >= 0 && f < frames) mono = 0.5 * (pcm[2 * f] + static_cast<double>(pcm[2 * f + 1]));
      in[i].r = mono * window[i] * norm;
      in[i].i = 0;
    }
    kiss_fft(cfg.get(), in.data(), out.data());
    // The input is real, so only bins 0..n/2 are kept. norm was already applied to the input, so
    // these powers are relative to a full-scale sine.
    for (int k = 0; k <= n / 2; ++k) power[k] = out[k].r * out[k].r + out[k].i * out[k].i;

    for (int r = 0; r < s.rows; ++r) {
      // Row r spans from edge r (upper) to edge r + 1 (lower), converted here to fractional bin
      // positions.
      const double hiBin = rowEdgeHz(s, r) / binHz;
      const double loBin = rowEdgeHz(s, r + 1) / binHz;
      // first and last are the whole bins inside the band. last is capped at n/2, the Nyquist bin.
      const int first = static_cast<int>(std::ceil(loBin));
      const int last = std::min(n / 2, static_cast<int>(std::floor(hiBin)));
      double p = 0;
      if (first <= last) {
        // Takes the strongest bin rather than a sum, so a pure tone reads the same level whatever
        // the width of the band.
        for (int k = first; k <= last; ++k) p = std::max(p, power[k]);
      } else {
        // Narrower than a bin (low frequencies): between the two neighbouring bins.
        const double mid = 0.5 * (loBin + hiBin);
        // k0 is capped so that k0 + 1 stays within the power array. A band centred at bin 2.3
        // reads 0.7·power[2] + 0.3·power[3].
        const int k0 = std::min(n / 2 - 1, static_cast<int>(mid));
        const double w = mid - k0;
        p = power[k0] * (1 - w) + power[k0 + 1] * w;
      }
      result[static_cast<size_t>(c) * s.rows + r] = static_cast<float>(powerToDb(p));
    }
  }
  return result;
}

}  // namespace corv::analysis

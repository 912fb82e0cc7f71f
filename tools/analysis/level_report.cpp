/*
 * Measures peaks and loudness of stereo 44.1 kHz 16-bit output through libebur128 and formats
 * them. LevelMeter::add counts clipping and the unclipped peak on the float mix, then addPcm
 * passes the 16-bit frames to State, which feeds libebur128 in hops of 4410 frames. From the 30th
 * hop on, it keeps one short-term reading per hop, either in a vector or in a RangeHistogram.
 * report reads peaks and integrated loudness from the meter and derives the loudness range from
 * those readings. shortTermLoudness runs a separate meter for the picture, and formatReport and
 * reportJson turn a LevelReport into text.
 */
#include "tools/analysis/level_report.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace corv::analysis {
namespace {

// All PCM here is taken as interleaved stereo at 44.1 kHz; pointer offsets of 2 * frames rest on
// this.
constexpr unsigned CHANNELS = 2;
constexpr unsigned long RATE = 44100;
constexpr int MODES =
    EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;
// The loudness range reads the short-term loudness every 100 ms once a whole 3 s window has been
// heard, as EBU Tech 3342 asks. libebur128's own range steps its window by a whole second, which
// puts it 0.2 LU away from meters that follow the 100 ms rate on the carried song.
constexpr int64_t HOP_FRAMES = 4410;
// 30 hops of 4410 frames are 132300 frames, 3 s, so the first reading comes when the first full
// window has been heard.
constexpr int64_t WINDOW_HOPS = 30;
constexpr double RANGE_ABSOLUTE_GATE = -70.0;
constexpr double RANGE_RELATIVE_GATE = -20.0;
// A float sample clips when its 16-bit value, x * 32767 truncated, lies beyond 32767.
constexpr double CLIP_LEVEL = 32768.0 / 32767.0;
// ebur128 works in chunks; large chunks cost nothing and keep the call count low.
constexpr int64_t CHUNK_FRAMES = 1 << 16;

double toDb(double linear) {
  // 0.5 gives about -6.02 dB; zero, and anything not above it, gives -inf, which figure prints as
  // "-inf" and jsonNumber as null.
  return linear > 0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

ebur128_state* newState(int mode) {
  ebur128_state* st = ebur128_init(CHANNELS, RATE, mode);
  // Throwing here means every caller of newState holds a non-null meter.
  if (st == nullptr) throw std::runtime_error("cannot set up the loudness meter");
  return st;
}

void feed(ebur128_state* st, const int16_t* pcm, int64_t frames) {
  for (int64_t done = 0; done < frames; done += CHUNK_FRAMES) {
    int64_t n = std::min(CHUNK_FRAMES, frames - done);
    // The samples are interleaved, so `done` frames lie 2 * done samples in; frames of zero or
    // less feed nothing.
    ebur128_add_frames_short(st, pcm + 2 * done, static_cast<size_t>(n));
  }
}

double channelMax(ebur128_state* st, int (*get)(ebur128_state*, unsigned, double*)) {
  double peak = 0;
  for (unsigned c = 0; c < CHANNELS; ++c) {
    double v = 0;
    // A channel whose getter fails is skipped; when none succeed the peak stays 0 and toDb turns
    // it into -inf.
    if (get(st, c, &v) == EBUR128_SUCCESS) peak = std::max(peak, v);
  }
  return peak;
}

// A figure with one decimal, or "-inf" for silence.
std::string figure(double v) {
  // Only negative infinity gets "-inf"; other values, infinite or NaN included, go through
  // snprintf.
  if (std::isinf(v) && v < 0) return "-inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string signedFigure(double v) {
  char buf[32];
  // The sign is always shown, e.g. "+0.3", so an unclipped peak above full scale reads as
  // positive.
  std::snprintf(buf, sizeof buf, "%+.1f", v);
  return buf;
}

std::string jsonNumber(double v) {
  // Any non-finite value, positive infinity and NaN included, becomes null, since JSON has no
  // spelling for them.
  if (!std::isfinite(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// EBU Tech 3342: short-term values above -70 LUFS, gated again 20 LU below their mean power;
// the range is the distance from the 10th to the 95th percentile.
double loudnessRange(std::vector<double> values) {
  // The vector arrives by value, so these erasures leave the caller's readings untouched; `!(v >
  // gate)` also drops NaN.
  std::erase_if(values, [](double v) { return !(v > RANGE_ABSOLUTE_GATE); });
  if (values.empty()) return 0;
  double power = 0;
  for (double v : values) power += std::pow(10.0, v / 10.0);
  // The relative gate sits 20 LU below the mean taken in power, not in LUFS.
  const double gate = 10.0 * std::log10(power / values.size()) + RANGE_RELATIVE_GATE;
  std::erase_if(values, [gate](double v) { return !(v > gate); });
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double last = static_cast<double>(values.size() - 1);
  // Nearest-rank percentiles: with 21 values, last = 20, so the 95th is index 19 (19.5 truncated)
  // and the 10th index 2 (2.5 truncated).
  return values[static_cast<size_t>(last * 0.95 + 0.5)] -
         values[static_cast<size_t>(last * 0.10 + 0.5)];
}

}  // namespace

// Short-term readings counted in bins of 0.01 LU from the absolute gate up: the range's gates
// and percentiles read the bins' centres.
class RangeHistogram {
 public:
  static constexpr double STEP = 0.01;
  // 10000 bins of 0.01 LU span the 100 LU from the absolute gate up.
  static constexpr int BINS = 10000;  // -70 .. +30 LUFS
  void add(double v) {
    if (!(v > RANGE_ABSOLUTE_GATE)) return;
    // For example -23.456 lands in bin 4654, whose centre is -23.455; readings above +30 are kept
    // in the last bin instead of being lost.
    const int bin = std::min(static_cast<int>((v - RANGE_ABSOLUTE_GATE) / STEP), BINS - 1);
    ++counts_[bin];
  }
  double range() const {
    double power = 0;
    uint64_t n = 0;
    for (int i = 0; i < BINS; ++i) {
      // Each bin weighs its centre's power by its count, so the relative gate comes out as in
      // loudnessRange, to within a bin.
      power += static_cast<double>(counts_[i]) * std::pow(10.0, centre(i) / 10.0);
      n += counts_[i];
    }
    if (n == 0) return 0;
    const double gate = 10.0 * std::log10(power / static_cast<double>(n)) + RANGE_RELATIVE_GATE;
    std::vector<std::pair<int, uint64_t>> kept;
    uint64_t total = 0;
    for (int i = 0; i < BINS; ++i) {
      if (counts_[i] > 0 && centre(i) > gate) {
        kept.emplace_back(i, counts_[i]);
        total += counts_[i];
      }
    }
    if (total == 0) return 0;
    const double last = static_cast<double>(total - 1);
    // The percentile indices are computed as in loudnessRange, but over the counts of the bins
    // that pass the gate.
    return at(kept, static_cast<uint64_t>(last * 0.95 + 0.5)) -
           at(kept, static_cast<uint64_t>(last * 0.10 + 0.5));
  }

 private:
  static double centre(int i) { return RANGE_ABSOLUTE_GATE + (i + 0.5) * STEP; }
  // Walks the bins, subtracting counts until the index falls inside one: with kept bins (10, 3
  // readings) and (12, 5 readings), index 4 lands in bin 12. range() only passes indices up to
  // total - 1, so the loop returns before the end.
  static double at(const std::vector<std::pair<int, uint64_t>>& kept, uint64_t index) {
    for (const auto& [bin, count] : kept) {
      if (index < count) return centre(bin);
      index -= count;
    }
    return centre(kept.back().first);
  }
  // 10000 counters of eight bytes each: the memory stays the same however long the session runs.
  std::vector<uint64_t> counts_ = std::vector<uint64_t>(BINS, 0);
};

struct LevelMeter::State {
  explicit State(Memory memory)
      : meter(newState(memory == Memory::Bounded ? MODES | EBUR128_MODE_HISTOGRAM : MODES)),
        bounded(memory == Memory::Bounded) {}
  // Owned by State and released in its destructor.
  ebur128_state* meter;
  bool bounded;
  // Carried across add() calls, so readings stay 4410 frames apart whatever the block sizes.
  int64_t inHop = 0;  // frames since the last short-term reading
  int64_t hops = 0;
  std::vector<double> shortTerm;
  RangeHistogram shortTermBins;
  ~State() { ebur128_destroy(&meter); }

  void add(const int16_t* pcm, int64_t frames) {
    while (frames > 0) {
      // Splits the input at hop boundaries: with inHop at 4000 and 1000 frames given, 410 are fed,
      // a reading is taken, and the remaining 590 start the next hop.
      const int64_t n = std::min(frames, HOP_FRAMES - inHop);
      feed(meter, pcm, n);
      pcm += 2 * n;
      frames -= n;
      inHop += n;
      // Reached only when the input ran out before the hop was full.
      if (inHop < HOP_FRAMES) break;
      inHop = 0;
      double v = 0;
      // Readings before the first full 3 s window, and failed reads, are left out of the range.
      if (++hops >= WINDOW_HOPS && ebur128_loudness_shortterm(meter, &v) == EBUR128_SUCCESS) {
        if (bounded) {
          shortTermBins.add(v);
        } else {
          shortTerm.push_back(v);
        }
      }
    }
  }
};

LevelMeter::LevelMeter(Memory memory) : state_(std::make_unique<State>(memory)) {}

// Defined here, where State is complete, so the unique_ptr can destroy it.
LevelMeter::~LevelMeter() = default;

void LevelMeter::add(const float* mix, const int16_t* pcm, int64_t frames) {
  // `mix` holds 2 * frames interleaved floats; each sample counts on its own, so a stereo frame
  // can add two clipped samples.
  for (int64_t i = 0; i < 2 * frames; ++i) {
    double a = std::fabs(static_cast<double>(mix[i]));
    if (a > unclippedPeak_) unclippedPeak_ = a;
    if (a >= CLIP_LEVEL) ++clipped_;
  }
  addPcm(pcm, frames);
}

void LevelMeter::addPcm(const int16_t* pcm, int64_t frames) {
  state_->add(pcm, frames);
  // Counts frames, not samples.
  frames_ += frames;
}

LevelReport LevelMeter::report() const {
  LevelReport r = reportWithoutRange();
  // The range comes from whichever store the memory mode fills.
  r.loudnessRangeLu =
      state_->bounded ? state_->shortTermBins.range() : loudnessRange(state_->shortTerm);
  return r;
}

LevelReport LevelMeter::reportWithoutRange() const {
  LevelReport r;
  r.frames = frames_;
  r.clippedSamples = clipped_;
  // Both peaks are the larger of the two channels' values, converted to dB.
  r.samplePeakDbfs = toDb(channelMax(state_->meter, ebur128_sample_peak));
  r.truePeakDbtp = toDb(channelMax(state_->meter, ebur128_true_peak));
  // Without the floats (a WAV read back) the output's own peak is all there is.
  r.unclippedPeakDbfs = unclippedPeak_ > 0 ? toDb(unclippedPeak_) : r.samplePeakDbfs;
  double v = -std::numeric_limits<double>::infinity();
  // A failed read leaves the integrated loudness at -inf.
  if (ebur128_loudness_global(state_->meter, &v) != EBUR128_SUCCESS) {
    v = -std::numeric_limits<double>::infinity();
  }
  r.integratedLufs = v;
  return r;
}

// hopFrames must be positive; one reading follows each whole hop, so 100000 frames with a hop of
// 4410 give 22 readings, and the last 2980 frames are never fed.
std::vector<double> shortTermLoudness(const int16_t* pcm, int64_t frames, int64_t hopFrames) {
  ebur128_state* st = newState(EBUR128_MODE_S);
  std::vector<double> out;
  for (int64_t done = 0; done + hopFrames <= frames; done += hopFrames) {
    feed(st, pcm + 2 * done, hopFrames);
    double v = -std::numeric_limits<double>::infinity();
    if (ebur128_loudness_shortterm(st, &v) != EBUR128_SUCCESS) {
      v = -std::numeric_limits<double>::infinity();
    }
    out.push_back(v);
  }
  // The meter is freed before returning, so each call starts from silence.
  ebur128_destroy(&st);
  return out;
}

std::string formatReport(const LevelReport& r) {
  std::string s;
  // The warning comes before the figures so it is the first thing read.
  if (r.clippedSamples > 0) {
    s += "WARNING: " + std::to_string(r.clippedSamples) +
         " samples clipped at 16 bits (the mix peaked at " + signedFigure(r.unclippedPeakDbfs) +
         " dBFS); lower the track or master volume\n";
  }
  // Duration from the frame count at the fixed 44.1 kHz rate.
  const double seconds = static_cast<double>(r.frames) / static_cast<double>(RATE);
  s += "levels of " + figure(seconds) + " s:\n";
  s += "  sample peak        " + figure(r.samplePeakDbfs) + " dBFS\n";
  s += "  clipped samples    " + std::to_string(r.clippedSamples) + "\n";
  s += "  integrated         " + figure(r.integratedLufs) + " LUFS\n";
  s += "  loudness range     " + figure(r.loudnessRangeLu) + " LU\n";
  s += "  true peak          " + figure(r.truePeakDbtp) + " dBTP\n";
  return s;
}

std::string reportJson(const LevelReport& r) {
  // One line of JSON: counts are printed as integers, levels through jsonNumber with two decimals.
  return "{\"frames\": " + std::to_string(r.frames) +
         ", \"sample_peak_dbfs\": " + jsonNumber(r.samplePeakDbfs) +
         ", \"unclipped_peak_dbfs\": " + jsonNumber(r.unclippedPeakDbfs) +
         ", \"clipped_samples\": " + std::to_string(r.clippedSamples) +
         ", \"integrated_lufs\": " + jsonNumber(r.integratedLufs) +
         ", \"loudness_range_lu\": " + jsonNumber(r.loudnessRangeLu) +
         ", \"true_peak_dbtp\": " + jsonNumber(r.truePeakDbtp) + "}\n";
}

}  // namespace corv::analysis

/*
 * Measures short-term loudness by letting libebur128 K-weight the signal and report the loudness
 * of each 100 ms step. Each step's loudness is turned back into mean-square energy and kept in a
 * ring of 30 slots, and the reading is the mean of that ring converted to LUFS. add and addPcm
 * both go through feed, which cuts incoming frames at step boundaries, so step runs once per 4,410
 * frames whatever the block sizes are. Slots not yet filled stay at zero energy, so the first 3 s
 * read as if silence came before them.
 */
#include "tools/analysis/short_term_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corv::analysis {
namespace {

constexpr unsigned CHANNELS = 2;
constexpr unsigned long RATE = 44100;
constexpr unsigned long STEP_MS = 100;
// libebur128's own conversion between a mean square and LUFS (ebur128_energy_to_loudness).
constexpr double LOUDNESS_OFFSET = 0.691;

// Gives 10·log10(energy) − 0.691. Zero energy gives -inf rather than a log of zero.
double toLufs(double energy) {
  return energy > 0 ? 10.0 * (std::log(energy) / std::log(10.0)) - LOUDNESS_OFFSET
                    : -std::numeric_limits<double>::infinity();
}

// The inverse of toLufs, so -0.691 LUFS gives 1.0. A non-finite reading gives energy 0, so silent
// steps add nothing to the ring's sum.
double toEnergy(double lufs) {
  return std::isfinite(lufs) ? std::pow(10.0, (lufs + LOUDNESS_OFFSET) / 10.0) : 0.0;
}

}  // namespace

// The momentary mode keeps the last 400 ms of the K-weighted signal: enough for a 100 ms window.
struct ShortTermMeter::State {
  State() : meter(ebur128_init(CHANNELS, RATE, EBUR128_MODE_M)) {
    if (meter == nullptr) throw std::runtime_error("cannot set up the loudness meter");
  }
  ~State() { ebur128_destroy(&meter); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ebur128_state* meter;
};

ShortTermMeter::ShortTermMeter()
    : state_(std::make_unique<State>()), lufs_(-std::numeric_limits<double>::infinity()) {}

ShortTermMeter::~ShortTermMeter() = default;

template <class Feed>
void ShortTermMeter::feed(int64_t frames, Feed&& part) {
  int64_t done = 0;
  while (done < frames) {
    // A chunk never crosses a step boundary. With inStep_ at 4,000 and 1,000 frames fed, a chunk
    // of 410 frames is passed, then step runs, then a chunk of 590 frames.
    const int64_t n = std::min(frames - done, STEP_FRAMES - inStep_);
    part(done, n);
    done += n;
    inStep_ += n;
    if (inStep_ == STEP_FRAMES) {
      inStep_ = 0;
      step();
    }
  }
}

void ShortTermMeter::add(const float* samples, int64_t frames) {
  feed(frames, [&](int64_t at, int64_t n) {
    // `at` counts frames, so the pointer advances CHANNELS samples per frame.
    ebur128_add_frames_float(state_->meter, samples + CHANNELS * at, static_cast<size_t>(n));
  });
}

void ShortTermMeter::addPcm(const int16_t* samples, int64_t frames) {
  feed(frames, [&](int64_t at, int64_t n) {
    ebur128_add_frames_short(state_->meter, samples + CHANNELS * at, static_cast<size_t>(n));
  });
}

void ShortTermMeter::step() {
  double v = -std::numeric_limits<double>::infinity();
  // A failed window read counts as a silent step.
  if (ebur128_loudness_window(state_->meter, STEP_MS, &v) != EBUR128_SUCCESS) {
    v = -std::numeric_limits<double>::infinity();
  }
  // Slot steps_ % 30 holds the step from 30 steps ago, which drops out of the window here.
  energy_[static_cast<size_t>(steps_ % WINDOW_STEPS)] = toEnergy(v);
  ++steps_;
  double sum = 0;
  for (double e : energy_) sum += e;
  // The sum is always divided by 30, even before 30 steps have run. After a single step of energy
  // E, the reading is toLufs(E / 30), about 14.8 dB below that step's own loudness.
  lufs_ = toLufs(sum / WINDOW_STEPS);
}

}  // namespace corv::analysis

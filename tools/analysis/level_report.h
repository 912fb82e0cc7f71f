// The level report of a render: sample peak, samples clipped at 16 bits, integrated loudness,
// loudness range and true peak (EBU R128 / ITU-R BS.1770 through libebur128), as text for people
// and as JSON for scripts.
//
// Threading: a LevelMeter is used by one thread at a time; the functions are pure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corv::analysis {

struct LevelReport {
  int64_t frames = 0;
  double samplePeakDbfs = 0;     // of the 16-bit output (what is written and played)
  double unclippedPeakDbfs = 0;  // of the mix before conversion; above 0 when samples clip
  int64_t clippedSamples = 0;    // samples beyond the 16-bit range, clamped to +-32767
  double integratedLufs = 0;
  double loudnessRangeLu = 0;
  double truePeakDbtp = 0;
};

// Feeds Blocks of a render as they come; the figures cover everything added so far.
class LevelMeter {
 public:
  // Exact: every figure from every short-term reading and gating block, kept as they come (memory
  // grows with the length, about 2 MB an hour). Bounded: loudness and range from fixed histograms
  // (0.1 LU for the integrated loudness, 0.01 LU for the range), for sessions without end.
  enum class Memory { Exact, Bounded };

  explicit LevelMeter(Memory memory = Memory::Exact);
  ~LevelMeter();
  LevelMeter(const LevelMeter&) = delete;
  LevelMeter& operator=(const LevelMeter&) = delete;

  // `mix`: the rendered floats (full scale 1.0) of `frames` stereo frames, interleaved; `pcm`: the
  // same frames as the 16-bit values the output stores. Clipping is counted on the floats, every
  // loudness figure is measured on the 16-bit output.
  void add(const float* mix, const int16_t* pcm, int64_t frames);
  // Only the 16-bit output, for a WAV read back (nothing is known of clipping before conversion).
  void addPcm(const int16_t* pcm, int64_t frames);

  LevelReport report() const;
  // The same figures but the loudness range (left 0), which sorts every short-term reading so
  // far: cheap enough to read many times a second while a session plays on.
  LevelReport reportWithoutRange() const;

 private:
  struct State;  // the libebur128 meter
  std::unique_ptr<State> state_;
  int64_t frames_ = 0;
  int64_t clipped_ = 0;
  double unclippedPeak_ = 0;  // linear
};

// Short-term loudness (3 s window, LUFS; -inf in silence) after every `hopFrames` frames of the
// 16-bit stereo output, for a level-over-time picture.
std::vector<double> shortTermLoudness(const int16_t* pcm, int64_t frames, int64_t hopFrames);

// The report for people: one figure a line, and a warning first when any sample clipped.
std::string formatReport(const LevelReport& report);
// The same figures as one JSON object; a level of silence (-inf) is null.
std::string reportJson(const LevelReport& report);

}  // namespace corv::analysis

// The mixer's meters: fed each Block a live session plays (each track's heard mix and the output,
// as LiveBlock gives them), they keep for every track and for the master the peak since the last
// reading, the short-term loudness (3 s, LUFS) and whether the mix reached full scale; and for the
// master the programme figures of the level report (integrated loudness, true peak, samples
// clipped at 16 bits), measured on the 16-bit values the page plays, exactly as `songtool render`
// measures them. The programme starts again whenever the transport starts playing, so that a song
// played from its start reads what its render reports.
//
// Threading: one thread at a time, which must round to nearest (libebur128 computes in the
// thread's rounding mode, and the render thread rounds toward zero): feed it from a MeterThread.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/live/live_session.h"
#include "tools/analysis/level_report.h"
#include "tools/analysis/short_term_meter.h"

namespace corv::studio {

struct ChannelLevels {
  float peak = 0.0f;  // the largest magnitude since the last reading (linear, full scale 1.0)
  double shortTermLufs = 0;
  bool clipped = false;  // the mix reached full scale since the last reading
};

struct MixReading {
  int64_t blocks = 0;  // Blocks measured so far
  std::vector<ChannelLevels> tracks;
  // The output. Its `clipped`: samples clipped at 16 bits since the last reading, as the level
  // report counts them.
  ChannelLevels master;
  // Since the transport last started playing (or the meters started), as the level report
  // computes them for the same frames; loudnessRangeLu is not measured (left 0).
  analysis::LevelReport programme;
};

class MixMeters {
 public:
  MixMeters();
  ~MixMeters();
  MixMeters(const MixMeters&) = delete;
  MixMeters& operator=(const MixMeters&) = delete;

  void add(const LiveBlock& block);
  // The figures now; the peaks and clip flags start again from here.
  MixReading read();
  // The programme figures start again from the next Block.
  void restartProgramme();

 private:
  struct Channel;
  Channel& track(int t);

  std::vector<std::unique_ptr<Channel>> tracks_;
  std::unique_ptr<Channel> master_;
  std::unique_ptr<analysis::LevelMeter> programme_;
  int64_t blocks_ = 0;
  int64_t clippedAtReading_ = 0;  // the programme's clipped samples at the last reading
};

// The `levels` message of a reading for the page (docs/studio-protocol.md): levels in dB with two
// decimals, null for silence.
nlohmann::json levelsJson(const MixReading& reading);

}  // namespace corv::studio

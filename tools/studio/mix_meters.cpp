/*
 * Keeps meters for each track and for the master, plus a programme LevelMeter, all fed by add().
 * read() hands out their figures and resets the peaks and clip flags. levelsJson turns a reading
 * into the page's levels message. Track channels are created as their indexes first appear. The
 * master's loudness and the programme figures are measured on the 16-bit values storedSampleValue
 * gives.
 */
#include "tools/studio/mix_meters.h"

#include <algorithm>
#include <cmath>

#include "engine/base/constants.h"
#include "engine/driver/render_driver.h"

namespace corv::studio {
namespace {

constexpr float FULL_SCALE = 1.0f;

// A level in dB with two decimals, null for silence.
nlohmann::json decibels(double linearOrDb, bool isLinear) {
  // A linear value becomes 20·log10: 0.5 gives -6.0206, 1.0 gives 0. Zero or less gives -infinity,
  // which becomes null.
  const double db =
      isLinear ? (linearOrDb > 0 ? 20.0 * std::log10(linearOrDb) : -INFINITY) : linearOrDb;
  if (!std::isfinite(db)) return nullptr;
  // Rounds to two decimals: -6.0206 becomes -6.02.
  return std::round(db * 100.0) / 100.0;
}

}  // namespace

struct MixMeters::Channel {
  analysis::ShortTermMeter loudness;
  float peak = 0.0f;
  bool clipped = false;

  void note(float blockPeak) {
    peak = std::max(peak, blockPeak);
    // A peak of exactly 1.0 already counts as clipped.
    if (blockPeak >= FULL_SCALE) clipped = true;
  }
  ChannelLevels take() {
    // Only the peak and the clip flag start again; the loudness meter keeps its history.
    ChannelLevels l{peak, loudness.lufs(), clipped};
    peak = 0.0f;
    clipped = false;
    return l;
  }
};

MixMeters::MixMeters()
    : master_(std::make_unique<Channel>()), programme_(std::make_unique<analysis::LevelMeter>()) {}

MixMeters::~MixMeters() = default;

MixMeters::Channel& MixMeters::track(int t) {
  while (static_cast<int>(tracks_.size()) <= t) tracks_.push_back(std::make_unique<Channel>());
  return *tracks_[static_cast<size_t>(t)];
}

void MixMeters::restartProgramme() {
  // A fresh meter, and the clip count it is compared against starts from 0 again.
  programme_ = std::make_unique<analysis::LevelMeter>();
  clippedAtReading_ = 0;
}

void MixMeters::add(const LiveBlock& block) {
  // The restart comes before this Block is added, so the starting Block is the first of the new
  // programme.
  if (block.started) restartProgramme();  // each play command measures a programme of its own
  for (int t = 0; t < block.trackCount; ++t) {
    Channel& c = track(t);
    c.note(block.trackPeak[t]);
    c.loudness.add(block.trackMix[t], BLOCK_FRAMES);
  }
  // The output as the page plays it: the 16-bit values the renderer stores.
  int16_t pcm[BLOCK_SAMPLES];
  float peak = 0.0f;
  for (int i = 0; i < BLOCK_SAMPLES; ++i) {
    peak = std::max(peak, std::fabs(block.output[i]));
    pcm[i] = static_cast<int16_t>(storedSampleValue(block.output[i]));
  }
  master_->note(peak);
  master_->loudness.addPcm(pcm, BLOCK_FRAMES);
  programme_->add(block.output, pcm, BLOCK_FRAMES);
  ++blocks_;
}

MixReading MixMeters::read() {
  MixReading r;
  r.blocks = blocks_;
  r.tracks.reserve(tracks_.size());
  for (auto& c : tracks_) r.tracks.push_back(c->take());
  r.master = master_->take();
  r.programme = programme_->reportWithoutRange();
  // The master's flag comes from the growth of the 16-bit clip count, replacing the flag from
  // float peaks. For example, 3 at the last reading and 5 now gives true.
  r.master.clipped = r.programme.clippedSamples > clippedAtReading_;
  clippedAtReading_ = r.programme.clippedSamples;
  return r;
}

nlohmann::json levelsJson(const MixReading& reading) {
  const auto channel = [](const ChannelLevels& c) {
    return nlohmann::json{{"peak", decibels(c.peak, true)},
                          {"shortTerm", decibels(c.shortTermLufs, false)},
                          {"clip", c.clipped}};
  };
  nlohmann::json tracks = nlohmann::json::array();
  nlohmann::json clipped = nlohmann::json::array();
  for (size_t t = 0; t < reading.tracks.size(); ++t) {
    tracks.push_back(channel(reading.tracks[t]));
    // Lists the indexes of the tracks flagged.
    if (reading.tracks[t].clipped) clipped.push_back(t);
  }
  nlohmann::json master = channel(reading.master);
  const analysis::LevelReport& p = reading.programme;
  master["integrated"] = decibels(p.integratedLufs, false);
  master["truePeak"] = decibels(p.truePeakDbtp, false);
  master["clippedSamples"] = p.clippedSamples;
  // Seconds rounded to tenths: frames / SAMPLE_RATE × 10, rounded, then divided by 10.
  master["seconds"] = std::round(static_cast<double>(p.frames) / SAMPLE_RATE * 10.0) / 10.0;
  return {{"type", "levels"},
          {"blocks", reading.blocks},
          {"tracks", std::move(tracks)},
          {"clipped", std::move(clipped)},
          {"master", std::move(master)}};
}

}  // namespace corv::studio

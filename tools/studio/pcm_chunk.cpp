#include "tools/studio/pcm_chunk.h"

#include <cstring>

#include "engine/base/constants.h"
#include "engine/driver/render_driver.h"

namespace corv::studio {
namespace {

// The wire format is little-endian, as is every machine the studio runs on (x86-64).
template <class T>
void put(std::vector<uint8_t>& out, size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

}  // namespace

void PcmChunkBuilder::begin(int64_t streamFrame) {
  streamFrame_ = streamFrame;
  positions_.clear();
  samples_.clear();
  track_ = -1;
  trackSamples_.clear();
}

void PcmChunkBuilder::block(const float* mixBlock, const BlockPosition& position,
                            const TrackBlock& track) {
  positions_.push_back(position);
  // The renderer's own conversion: the value the RenderStore holds for each sample.
  for (int i = 0; i < BLOCK_SAMPLES; ++i) {
    samples_.push_back(static_cast<int16_t>(storedSampleValue(mixBlock[i])));
  }
  // The scope track's frames line up with the output's: silence for a Block without it (the
  // track changed, or went, within the chunk).
  if (track_ < 0) track_ = track.track;
  const bool same = track.track == track_ && track.mix != nullptr;
  for (int i = 0; i < BLOCK_SAMPLES; ++i) {
    trackSamples_.push_back(same ? static_cast<int16_t>(storedSampleValue(track.mix[i])) : 0);
  }
}

int PcmChunkBuilder::frames() const { return static_cast<int>(samples_.size() / 2); }

std::vector<uint8_t> PcmChunkBuilder::finish() const {
  const size_t k = positions_.size();
  const size_t trackValues = track_ >= 0 ? samples_.size() : 0;
  std::vector<uint8_t> out(PCM_CHUNK_HEADER_BYTES + k * PCM_CHUNK_BLOCK_BYTES +
                           (samples_.size() + trackValues) * sizeof(int16_t));
  put(out, 0, PCM_CHUNK_MAGIC);
  put(out, 4, static_cast<uint32_t>(frames()));
  put(out, 8, static_cast<double>(streamFrame_));
  put(out, 16, static_cast<uint32_t>(k));
  put(out, 20, static_cast<uint32_t>(track_ + 1));
  for (size_t i = 0; i < k; ++i) {
    const size_t at = PCM_CHUNK_HEADER_BYTES + i * PCM_CHUNK_BLOCK_BYTES;
    put(out, at, positions_[i].orderPos);
    put(out, at + 4, positions_[i].row);
    put(out, at + 8, static_cast<double>(positions_[i].songFrame));
  }
  const size_t at = PCM_CHUNK_HEADER_BYTES + k * PCM_CHUNK_BLOCK_BYTES;
  std::memcpy(out.data() + at, samples_.data(), samples_.size() * sizeof(int16_t));
  if (trackValues > 0) {
    std::memcpy(out.data() + at + samples_.size() * sizeof(int16_t), trackSamples_.data(),
                trackValues * sizeof(int16_t));
  }
  return out;
}

}  // namespace corv::studio

// The binary WebSocket message that carries audio to the page: a few Blocks of 16-bit stereo
// frames, each Block with the song position it played, and the stream frame of its first frame
// (the stream counts every frame sent since the page started its audio). Values are the exact
// 16-bit samples the renderer stores (storedSampleValue). Layout, all little-endian:
//   0  u32  magic "CPCM" (0x4d435043)
//   4  u32  frames: n
//   8  f64  stream frame of the first frame (an exact integer)
//   16 u32  Blocks: k (n = 150 k)
//   20 u32  the scope track + 1 (0: none)
//   24 k x { i32 order position, i32 row (-1, -1 while stopped), f64 song frame (-1 stopped) }
//   24 + 16 k: n x { i16 left, i16 right }
//   then, with a scope track: n x { i16 left, i16 right } of its heard mix
// Plain functions and a builder used by one thread: no shared state.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/studio/block_source.h"

namespace corv::studio {

constexpr uint32_t PCM_CHUNK_MAGIC = 0x4d435043;
constexpr int PCM_CHUNK_HEADER_BYTES = 24;
constexpr int PCM_CHUNK_BLOCK_BYTES = 16;

// Collects Blocks into one chunk message.
class PcmChunkBuilder final : public BlockSink {
 public:
  // Starts a chunk whose first frame is stream frame `streamFrame`.
  void begin(int64_t streamFrame);
  void block(const float* mixBlock, const BlockPosition& position,
             const TrackBlock& track = {}) override;
  // The finished message.
  std::vector<uint8_t> finish() const;
  int frames() const;
  // Whether the chunk's last Block played rows of the song.
  bool lastPlaying() const { return !positions_.empty() && positions_.back().playing(); }

 private:
  int64_t streamFrame_ = 0;
  std::vector<BlockPosition> positions_;
  std::vector<int16_t> samples_;
  int track_ = -1;  // the chunk's scope track: the first its Blocks name
  std::vector<int16_t> trackSamples_;
};

}  // namespace corv::studio

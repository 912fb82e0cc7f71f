// Fixed settings of the engine: output format, Block size and song length.
#pragma once

#include <cstdint>

namespace corv {

constexpr int SAMPLE_RATE = 44100;
constexpr int BLOCK_FRAMES = 150;
constexpr int BLOCK_SAMPLES = 2 * BLOCK_FRAMES;  // one stereo Block, interleaved left/right
constexpr int SONG_BLOCKS = 52920;
constexpr int SONG_FRAMES = SONG_BLOCKS * BLOCK_FRAMES;  // 7,938,000 frames, 180 s
constexpr double SAMPLE_SCALE = 32767.0;
constexpr int SAMPLE_LIMIT = 32767;

// 1/44100 as a single-precision constant; time parameters are seconds times 44,100.
constexpr float INV_SAMPLE_RATE_F = 0.000022675737f;

constexpr int MAX_VOICES = 16;

}  // namespace corv

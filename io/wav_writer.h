// 16-bit stereo WAV output, shared by the renderer and songtool: the RenderStore (or any Blocks of
// exact 16-bit values) as PCM behind a 44-byte RIFF/WAVE header. No shared state: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/status.h"

namespace corv {

// Interleaved 16-bit samples of `frames` stereo frames of the RenderStore (exact integer floats).
std::vector<int16_t> convertToPcm(const float* renderStore, int frames);

// The 44 header bytes for `dataBytes` bytes of 16-bit stereo 44,100 Hz PCM.
std::vector<uint8_t> wavHeader(uint32_t dataBytes);

// The little-endian bytes of the samples, as they follow the header.
std::vector<uint8_t> wavSampleBytes(const std::vector<int16_t>& samples);

// Writes header and samples to `path` by the rules of io/output_file.h: a regular file is
// replaced only once complete, a link is written through, a FIFO or device is written in place.
// An error (Io) names the path and the system's reason.
Status writeWav(const std::string& path, const std::vector<int16_t>& samples);

}  // namespace corv

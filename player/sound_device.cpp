/*
 * Checks a buffer description against the one shape the rings take: 16-bit PCM, one or two
 * channels, a block alignment and byte rate that agree, and a buffer of whole frames. The first
 * check that fails supplies the error text.
 */
#include "player/sound_device.h"

namespace corv {

namespace {

// What is wrong with a description; empty when our buffers take it.
std::string unsupported(const BufferDescription& d) {
  if (d.size != 20) return "buffer description size " + std::to_string(d.size) + " (expected 20)";
  if (d.format == nullptr) return "buffer description without a format";
  const WaveFormat& f = *d.format;
  if (f.formatTag != WAVE_FORMAT_PCM)
    return "format tag " + std::to_string(f.formatTag) + " (only PCM)";
  if (f.bitsPerSample != 16) return std::to_string(f.bitsPerSample) + " bits per sample (only 16)";
  if (f.channels < 1 || f.channels > 2) return std::to_string(f.channels) + " channels (1 or 2)";
  if (f.samplesPerSec == 0) return "sample rate 0";
  // For stereo at 44,100 Hz, blockAlign must be 4 and avgBytesPerSec must be 176,400.
  if (f.blockAlign != f.channels * 2) return "block alignment " + std::to_string(f.blockAlign);
  if (f.avgBytesPerSec != f.samplesPerSec * f.blockAlign)
    return "byte rate " + std::to_string(f.avgBytesPerSec);
  // With blockAlign 4, a 44,100-byte buffer is 11,025 frames and passes; 44,102 bytes fails.
  if (d.bufferBytes == 0 || d.bufferBytes % f.blockAlign != 0)
    return "buffer of " + std::to_string(d.bufferBytes) + " bytes (a positive number of frames)";
  return {};
}

}  // namespace

Status checkSupported(const BufferDescription& description) {
  const std::string wrong = unsupported(description);
  if (wrong.empty()) return {};
  return Status::invalid("unsupported sound buffer: " + wrong);
}

}  // namespace corv

/*
 * Turns rendered audio into a 16-bit stereo 44,100 Hz WAV image. convertToPcm truncates the
 * interleaved float store to int16 samples, wavHeader builds the 44-byte RIFF header for a given
 * data size, and wavSampleBytes lays the samples out little-endian. writeWav joins the header and
 * sample bytes and hands both parts to io::writeOutputFile.
 */
#include "io/wav_writer.h"

#include "engine/base/numeric.h"
#include "io/output_file.h"

namespace corv {
namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

std::vector<int16_t> convertToPcm(const float* renderStore, int frames) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    // Frame f's left and right sit at [2f] and [2f + 1], so the copy runs index for index.
    pcm[i] = static_cast<int16_t>(truncToInt(renderStore[i]));
  }
  return pcm;
}

std::vector<uint8_t> wavHeader(uint32_t dataBytes) {
  constexpr uint16_t channels = 2;
  constexpr uint32_t sampleRate = 44100;
  constexpr uint16_t bits = 16;
  std::vector<uint8_t> h;
  h.reserve(44);
  putTag(h, "RIFF");
  // RIFF size counts the 36 header bytes after this field plus the data: one second is 176,400 +
  // 36.
  put32(h, 36 + dataBytes);
  putTag(h, "WAVE");
  putTag(h, "fmt ");
  put32(h, 16);
  put16(h, 1);
  put16(h, channels);
  put32(h, sampleRate);
  // Byte rate: 2 × 16 × 44,100 / 8 = 176,400.
  put32(h, channels * bits * sampleRate / 8);
  put16(h, channels * bits / 8);
  put16(h, bits);
  putTag(h, "data");
  put32(h, dataBytes);
  return h;
}

std::vector<uint8_t> wavSampleBytes(const std::vector<int16_t>& samples) {
  // Little-endian sample bytes (x86-64 is little-endian; spelled out so the format is explicit).
  std::vector<uint8_t> data(samples.size() * sizeof(int16_t));
  for (size_t i = 0; i < samples.size(); ++i) {
    // Going unsigned makes the shift yield the two's-complement high byte: -2 is 0xFFFE, stored FE
    // FF.
    const uint16_t v = static_cast<uint16_t>(samples[i]);
    data[2 * i] = static_cast<uint8_t>(v & 0xFF);
    data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return data;
}

Status writeWav(const std::string& path, const std::vector<int16_t>& samples) {
  const std::vector<uint8_t> header =
      wavHeader(static_cast<uint32_t>(samples.size() * sizeof(int16_t)));
  return io::writeOutputFile(path, {header, wavSampleBytes(samples)});
}

}  // namespace corv

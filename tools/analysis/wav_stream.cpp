/*
 * Writes a stereo 44,100 Hz WAV to a temporary name made of the target path plus the process id.
 * The file starts with a header sized for zero frames, followed by the samples written as they lie
 * in memory. finish seeks back and rewrites the header with the final counts. Write errors are
 * latched: the first failure's errno is kept and later writes are skipped, so the error surfaces
 * once, from finish. place renames the finished file. The destructor removes the temporary file
 * while it is still open, or finished but not yet placed.
 */
#include "tools/analysis/wav_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace corv::analysis {
namespace {

constexpr uint32_t RATE = 44100;
constexpr uint16_t CHANNELS = 2;
constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;

// Both writers put the lowest byte first, the byte order of WAV fields.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

WavStream::WavStream(std::string path, WavSampleFormat format)
    : path_(std::move(path)),
      temporary_(path_ + ".partial." + std::to_string(::getpid())),
      format_(format) {
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (file_ == nullptr) {
    throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(errno));
  }
  writeHeader();  // a placeholder until the length is known
}

WavStream::~WavStream() {
  if (file_ != nullptr) std::fclose(file_);
  // A non-null file_ means finish never ran. finished_ means the file was finished but not placed.
  // After a successful place neither holds, so the placed file is left alone.
  if (file_ != nullptr || finished_) std::remove(temporary_.c_str());
}

// Float files carry the extended format record and a fact chunk, as non-PCM WAV files should.
void WavStream::writeHeader() {
  const bool isFloat = format_ == WavSampleFormat::Float32;
  const uint16_t bits = isFloat ? 32 : 16;
  // One second of float audio (44,100 frames) gives 44,100·2·32/8 = 352,800 bytes.
  const uint32_t dataBytes = static_cast<uint32_t>(frames_ * CHANNELS * bits / 8);
  std::vector<uint8_t> h;
  putTag(h, "RIFF");
  // The RIFF size is the file size minus 8. The PCM header is 44 bytes, giving 36 + data. The
  // float header is 58 bytes (a fmt record of 18 bytes plus a 12-byte fact chunk), giving 50 +
  // data.
  put32(h, (isFloat ? 50 : 36) + dataBytes);
  putTag(h, "WAVE");
  putTag(h, "fmt ");
  put32(h, isFloat ? 18 : 16);
  put16(h, isFloat ? FORMAT_FLOAT : FORMAT_PCM);
  put16(h, CHANNELS);
  put32(h, RATE);
  put32(h, RATE * CHANNELS * bits / 8);
  put16(h, CHANNELS * bits / 8);
  put16(h, bits);
  if (isFloat) {
    // The extension size of the float fmt record: no extra bytes follow.
    put16(h, 0);
    putTag(h, "fact");
    put32(h, 4);
    // The fact chunk holds the number of frames.
    put32(h, static_cast<uint32_t>(frames_));
  }
  putTag(h, "data");
  put32(h, dataBytes);
  writeBytes(h.data(), h.size());
}

void WavStream::writeBytes(const void* data, size_t bytes) {
  // Once a write has failed, later writes are skipped, so errno_ keeps the reason of the first
  // failure.
  if (!failed_ && std::fwrite(data, 1, bytes, file_) != bytes) {
    failed_ = true;
    errno_ = errno;
  }
}

// x86-64 is little-endian, as WAV files are: samples are written as they lie in memory.
void WavStream::append(const float* samples, int64_t frames) {
  writeBytes(samples, static_cast<size_t>(frames) * CHANNELS * sizeof(float));
  frames_ += frames;
}

void WavStream::append(const int16_t* samples, int64_t frames) {
  writeBytes(samples, static_cast<size_t>(frames) * CHANNELS * sizeof(int16_t));
  frames_ += frames;
}

void WavStream::finish() {
  const auto fail = [this] {
    if (!failed_) errno_ = errno;
    failed_ = true;
  };
  // The rewritten header has the same size as the placeholder, so it overwrites only the header
  // and leaves the samples intact.
  if (std::fseek(file_, 0, SEEK_SET) != 0) fail();
  writeHeader();
  if (std::fflush(file_) != 0) fail();
  if (std::fclose(file_) != 0) fail();
  // Cleared even on failure, so the destructor never closes the file a second time.
  file_ = nullptr;
  if (failed_) {
    std::remove(temporary_.c_str());
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno_));
  }
  finished_ = true;
}

void WavStream::place() {
  if (!finished_) throw std::logic_error("WavStream::place before finish");
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    // The reason is taken before remove, which may change errno.
    const std::string reason = std::strerror(errno);
    std::remove(temporary_.c_str());
    // Cleared so the destructor does not try the removal again.
    finished_ = false;
    throw std::runtime_error("cannot write " + path_ + ": " + reason);
  }
  // Cleared after the rename, so the destructor leaves the placed file untouched.
  finished_ = false;
}

}  // namespace corv::analysis

// A WAV file written Block by Block, for outputs too long to hold in memory (stems): 32-bit float
// or 16-bit PCM stereo at 44,100 Hz. The samples go to a temporary file beside the target that is
// renamed into place by commit() (or finish() then place()) only when every write succeeded;
// without it nothing is left.
//
// Threading: one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace corv::analysis {

enum class WavSampleFormat { Float32, Pcm16 };

class WavStream {
 public:
  // Throws std::runtime_error naming the path when the temporary file cannot be created.
  WavStream(std::string path, WavSampleFormat format);
  ~WavStream();  // removes the temporary file unless committed
  WavStream(const WavStream&) = delete;
  WavStream& operator=(const WavStream&) = delete;

  void append(const float* samples, int64_t frames);    // Float32 files
  void append(const int16_t* samples, int64_t frames);  // Pcm16 files
  // Writes the final sizes into the header and renames the file into place. Throws
  // std::runtime_error naming the path on any failed write.
  void commit() {
    finish();
    place();
  }
  // The two halves of commit(), for a command that puts several outputs in place only once every
  // one is written: the header and the close (the temporary file stays), then the rename.
  void finish();
  void place();

  const std::string& path() const { return path_; }

 private:
  void writeHeader();
  void writeBytes(const void* data, size_t bytes);

  std::string path_;
  std::string temporary_;
  WavSampleFormat format_;
  std::FILE* file_ = nullptr;
  int64_t frames_ = 0;
  bool failed_ = false;
  int errno_ = 0;  // the reason of the first failed write
  bool finished_ = false;
};

}  // namespace corv::analysis

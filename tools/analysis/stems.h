// Stems of a render: one 32-bit float WAV per track with its contribution to the mix as it enters
// the master track (the track's voices times its volume), and the output as 16-bit PCM. Float keeps
// the stems exact, so adding them in track order gives the master's input sample for sample.
//
// Threading: one thread at a time (the one that renders).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tools/analysis/wav_stream.h"

namespace corv::analysis {

// "03-bass.wav" for track 3 named "bass": the index keeps the files in track order; characters
// other than letters, digits, '-' and '_' become '_'.
std::string stemFileName(int track, const std::string& name);

struct StemTrack {
  int index = 0;  // the track's index in the song
  std::string name;
};

class StemWriter {
 public:
  // Creates `dir` if it does not exist and one file per track (the master track has none: its
  // output is "output.wav"). Throws std::runtime_error naming the path that cannot be created.
  StemWriter(const std::string& dir, const std::vector<StemTrack>& tracks);
  // Without commit() (or place()) no file is left, nor the directory when this writer made it.
  ~StemWriter();
  StemWriter(const StemWriter&) = delete;
  StemWriter& operator=(const StemWriter&) = delete;

  // The files the writer makes, in track order, then output.wav.
  static std::vector<std::string> fileNames(const std::string& dir,
                                            const std::vector<StemTrack>& tracks);

  // One Block: each track's mix (interleaved stereo floats) in the order of the tracks given, and
  // the 16-bit output.
  void addBlock(std::span<const float* const> trackMixes, const int16_t* outputPcm, int frames);
  // Puts every file in place; throws std::runtime_error on a failed write (nothing is left half).
  void commit() {
    finish();
    place();
  }
  // The halves of commit(): every file written in full (still under its temporary name), then
  // every file renamed into place.
  void finish();
  void place();

 private:
  std::string dir_;
  bool madeDir_ = false;  // the directory did not exist before
  bool placed_ = false;
  std::vector<std::unique_ptr<WavStream>> tracks_;
  std::unique_ptr<WavStream> output_;
};

}  // namespace corv::analysis

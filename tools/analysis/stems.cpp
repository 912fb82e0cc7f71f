/*
 * Writes stems. StemWriter owns one float WavStream per track plus one 16-bit stream for the
 * output, all inside one directory. addBlock appends the same number of frames to each stream.
 * finish completes every file before place renames any of them, so a failed write never leaves
 * some files placed and others not. The writer remembers whether it created the directory, so that
 * a failed construction, or destruction before place, can remove the directory again; removal only
 * succeeds when the directory is empty.
 */
#include "tools/analysis/stems.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace corv::analysis {

std::string stemFileName(int track, const std::string& name) {
  char prefix[16];
  // Pads the index to two digits: track 3 becomes "03-", while track 123 becomes "123-".
  std::snprintf(prefix, sizeof prefix, "%02d-", track);
  std::string file = prefix;
  for (char c : name) {
    // The cast to unsigned char keeps bytes above 127 valid input for isalnum.
    const bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    file += keep ? c : '_';
  }
  return file + ".wav";
}

std::vector<std::string> StemWriter::fileNames(const std::string& dir,
                                               const std::vector<StemTrack>& tracks) {
  const std::filesystem::path base(dir);
  std::vector<std::string> names;
  for (const StemTrack& t : tracks)
    names.push_back((base / stemFileName(t.index, t.name)).string());
  names.push_back((base / "output.wav").string());
  return names;
}

StemWriter::StemWriter(const std::string& dir, const std::vector<StemTrack>& tracks) : dir_(dir) {
  std::error_code ec;
  // Checked before create_directories, so madeDir_ is only set when this writer is the one that
  // creates the directory.
  madeDir_ = !std::filesystem::exists(dir, ec);
  std::filesystem::create_directories(dir, ec);
  // is_directory rejects a path that already exists as a regular file.
  if (ec || !std::filesystem::is_directory(dir)) {
    throw std::runtime_error("cannot create the stem directory " + dir +
                             (ec ? ": " + ec.message() : ": not a directory"));
  }
  try {
    const std::vector<std::string> names = fileNames(dir, tracks);
    for (size_t t = 0; t < tracks.size(); ++t)
      tracks_.push_back(std::make_unique<WavStream>(names[t], WavSampleFormat::Float32));
    output_ = std::make_unique<WavStream>(names.back(), WavSampleFormat::Pcm16);
  } catch (...) {
    // Destroying the streams already opened removes their temporary files first. That leaves a
    // directory this writer made empty, so it can be removed.
    tracks_.clear();
    if (madeDir_) std::filesystem::remove(dir_, ec);
    throw;
  }
}

StemWriter::~StemWriter() {
  // The streams go first so that their temporary files are gone before the directory removal is
  // tried.
  tracks_.clear();
  output_.reset();
  // Only an empty directory goes (remove() refuses any other), and only one this writer made.
  std::error_code ec;
  if (madeDir_ && !placed_) std::filesystem::remove(dir_, ec);
}

void StemWriter::addBlock(std::span<const float* const> trackMixes, const int16_t* outputPcm,
                          int frames) {
  // A count mismatch is a caller error, so it throws logic_error rather than runtime_error.
  if (trackMixes.size() != tracks_.size()) {
    throw std::logic_error("stems: one mix per track expected");
  }
  // trackMixes[t] goes to the t-th track given to the constructor.
  for (size_t t = 0; t < tracks_.size(); ++t) tracks_[t]->append(trackMixes[t], frames);
  output_->append(outputPcm, frames);
}

void StemWriter::finish() {
  for (auto& t : tracks_) t->finish();
  output_->finish();
}

void StemWriter::place() {
  placed_ = true;  // from the first rename on, the directory holds what is placed
  for (auto& t : tracks_) t->place();
  output_->place();
}

}  // namespace corv::analysis

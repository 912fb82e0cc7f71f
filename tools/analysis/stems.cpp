#include "tools/analysis/stems.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace corv::analysis {

std::string stemFileName(int track, const std::string& name) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d-", track);
  std::string file = prefix;
  for (char c : name) {
    const bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    file += keep ? c : '_';
  }
  return file + ".wav";
}

StemWriter::StemWriter(const std::string& dir, const std::vector<StemTrack>& tracks) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    throw std::runtime_error("cannot create the stem directory " + dir +
                             (ec ? ": " + ec.message() : ": not a directory"));
  }
  const std::filesystem::path base(dir);
  for (const StemTrack& t : tracks) {
    tracks_.push_back(std::make_unique<WavStream>((base / stemFileName(t.index, t.name)).string(),
                                                  WavSampleFormat::Float32));
  }
  output_ = std::make_unique<WavStream>((base / "output.wav").string(), WavSampleFormat::Pcm16);
}

void StemWriter::addBlock(std::span<const float* const> trackMixes, const int16_t* outputPcm,
                          int frames) {
  if (trackMixes.size() != tracks_.size()) {
    throw std::logic_error("stems: one mix per track expected");
  }
  for (size_t t = 0; t < tracks_.size(); ++t) tracks_[t]->append(trackMixes[t], frames);
  output_->append(outputPcm, frames);
}

void StemWriter::commit() {
  for (auto& t : tracks_) t->commit();
  output_->commit();
}

}  // namespace corv::analysis

/*
 * Reads and writes a song's text file and a hidden recovery file beside it, both through the io
 * layer. The constructor derives the recovery path once from the song path. Both reads share a
 * helper that returns an empty optional for a missing file and an error for any other failure.
 * Both writes share a helper that hands the text to the io output writer as bytes. readRecovery
 * also stamps the recovery text with the file's modification time.
 */
#include "tools/studio/song_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "io/input_file.h"
#include "io/output_file.h"

namespace corv::studio {
namespace {

// The file's text, or nothing when no file of that name exists (a dangling link included).
Result<std::optional<std::string>> readIfThere(const std::string& path) {
  struct stat st {};
  // stat follows links, so a dangling link also gives ENOENT and counts as absent. Any other
  // errno, such as a permission error, becomes an io error carrying the strerror text.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Status::io("cannot read " + path + ": " + std::strerror(errno));
  }
  const auto bytes = io::readFileBytes(path);
  if (!bytes) return bytes.status();
  return std::optional<std::string>(std::string(bytes->begin(), bytes->end()));
}

Status written(const std::string& path, const std::string& text) {
  // The string's bytes are viewed in place, not copied. The span stays valid because `text`
  // outlives the call.
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  return io::writeOutputFile(path, {std::span<const uint8_t>(data, text.size())});
}

}  // namespace

SongFile::SongFile(std::string path) : path_(std::move(path)) {
  const std::filesystem::path p(path_);
  // For "songs/x.yaml" the parent is "songs" and the name "x.yaml", giving
  // "songs/.x.yaml.studio~". A bare "x.yaml" has an empty parent, giving ".x.yaml.studio~".
  recoveryPath_ = (p.parent_path() / ("." + p.filename().string() + ".studio~")).string();
}

std::string SongFile::name() const { return std::filesystem::path(path_).filename().string(); }

Result<std::optional<std::string>> SongFile::read() const { return readIfThere(path_); }

Status SongFile::write(const std::string& text) const { return written(path_, text); }

Result<std::optional<RecoveryText>> SongFile::readRecovery() const {
  auto text = readIfThere(recoveryPath_);
  if (!text) return text.status();
  if (!*text) return std::optional<RecoveryText>();
  RecoveryText r;
  r.text = std::move(**text);
  struct stat st {};
  // This second stat can fail after a successful read; modifiedMs then stays 0. For example,
  // tv_sec 12 and tv_nsec 345678901 give 12000 + 345 = 12345.
  if (::stat(recoveryPath_.c_str(), &st) == 0) {
    r.modifiedMs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  }
  return std::optional<RecoveryText>(std::move(r));
}

Status SongFile::writeRecovery(const std::string& text) const {
  return written(recoveryPath_, text);
}

Status SongFile::removeRecovery() const {
  // ENOENT counts as success, so removing an absent file is not an error.
  if (::unlink(recoveryPath_.c_str()) != 0 && errno != ENOENT) {
    return Status::io("cannot remove " + recoveryPath_ + ": " + std::strerror(errno));
  }
  return Status();
}

}  // namespace corv::studio

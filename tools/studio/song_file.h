// The song's file on disk and its recovery file beside it (for songs/x.yaml:
// songs/.x.yaml.studio~), which keeps the unsaved edits of a session until they are saved. Both
// are written whole by the io layer's output rules (a temporary file renamed into place, links
// written through), so neither is ever left half written.
// No shared state: any thread (the studio writes the recovery file from its own thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/status.h"

namespace corv::studio {

struct RecoveryText {
  std::string text;
  int64_t modifiedMs = 0;  // the file's time of change, milliseconds since 1970
};

class SongFile {
 public:
  explicit SongFile(std::string path);

  const std::string& path() const { return path_; }
  const std::string& recoveryPath() const { return recoveryPath_; }
  // The file's name without its directory, as the page shows it.
  std::string name() const;

  // The song's text now; nothing when there is no file.
  Result<std::optional<std::string>> read() const;
  Status write(const std::string& text) const;

  Result<std::optional<RecoveryText>> readRecovery() const;
  Status writeRecovery(const std::string& text) const;
  // Removes the recovery file (nothing to do when there is none).
  Status removeRecovery() const;

 private:
  std::string path_;
  std::string recoveryPath_;
};

}  // namespace corv::studio

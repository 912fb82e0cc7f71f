// The studio's exports: the song, or rows of it, rendered by songtool's own render path (the same
// options give the same bytes as `songtool render`) into a directory of the studio's own, then
// offered to the page for download under a random id: the page names an export, never a path.
// An export runs on a thread of its own at the lowest scheduling priority (SCHED_IDLE, which the
// engine's workers it starts inherit), so that the live audio never waits for it; one at a time.
// Threading: start() and file() from any thread; `done` is called on the export's thread and must
// not call back into the exporter.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/base/status.h"
#include "tools/songtool/song_compiler.h"
#include "tools/studio/studio_actions.h"

namespace corv::studio {

struct ExportJob {
  request::Export request;
  songtool::CompiledSong song;  // what plays, with the names of its source
  std::string title;            // the song's file, as `songtool render` names it on the picture
  std::string baseName;         // the downloads' names start with it ("minimal")
  int workers = 9;
};

struct ExportFile {
  std::string id;  // what the page asks for
  std::string name;
  std::string path;
  std::string contentType;
  uint64_t bytes = 0;
};

struct ExportDone {
  int64_t exportId = 0;
  Status status;
  std::vector<ExportFile> files;
};

class Exporter {
 public:
  Exporter() = default;
  ~Exporter();  // stops a running export; every file made is removed
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  // Starts an export; its number, or an error while another runs.
  Result<int64_t> start(ExportJob job, std::function<void(const ExportDone&)> done);
  // A file of a finished export by its id.
  std::optional<ExportFile> file(std::string_view id) const;

 private:
  ExportDone run(const ExportJob& job, int64_t number, const std::string& dir);
  Result<std::string> directory();

  mutable std::mutex mutex_;
  std::string root_;  // made on the first export
  std::vector<ExportFile> files_;
  int64_t next_ = 1;
  bool running_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The files' names: "minimal.wav", or "minimal_1.0-2.15.wav" for rows 1:0 to 2:15.
std::string exportBaseName(const std::string& songBase, const request::Export& r);

}  // namespace corv::studio

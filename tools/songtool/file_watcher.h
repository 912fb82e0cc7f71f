// Tells when a file has been written: inotify on the file's directory (editors often save by
// writing a new file and renaming it over the old one), read on a thread of its own that blocks
// until something happens. Each change calls the callback on that thread.
//
// Threading: start() and the destructor on the owner's thread; the callback on the watcher's.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "engine/base/status.h"

namespace corv::songtool {

class FileWatcher {
 public:
  // An error (Io) when the directory cannot be watched.
  Status start(const std::string& path, std::function<void()> onChange);
  ~FileWatcher();  // stops the thread

 private:
  void run(const std::string& name, const std::function<void()>& onChange);

  int inotify_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace corv::songtool

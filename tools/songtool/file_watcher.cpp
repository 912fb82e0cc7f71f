/*
 * Watches a file by watching its directory with inotify, and runs a callback on a thread of its
 * own whenever an event names the file. start() opens the inotify descriptor and a pipe, adds the
 * watch and only then starts the thread. The thread blocks in poll on both descriptors. The
 * destructor wakes it through the pipe, joins it, and closes whatever descriptors were opened.
 */
#include "tools/songtool/file_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace corv::songtool {

Status FileWatcher::start(const std::string& path, std::function<void()> onChange) {
  const std::filesystem::path p(path);
  // A bare file name has no parent path, so the current directory is watched.
  const std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  inotify_ = inotify_init1(IN_CLOEXEC);
  // On failure no thread is started; descriptors already opened stay in the members and the
  // destructor closes them.
  if (inotify_ < 0 || pipe(stopPipe_) != 0 ||
      inotify_add_watch(inotify_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
    return Status::io("cannot watch " + dir + ": " + std::strerror(errno));
  }
  // Only the file name is captured, because inotify reports names relative to the watched
  // directory.
  thread_ =
      std::thread([this, name = p.filename().string(), f = std::move(onChange)] { run(name, f); });
  return {};
}

FileWatcher::~FileWatcher() {
  if (thread_.joinable()) {
    const char stop = 1;
    // The byte makes poll return on the pipe, so run() sees the stop and returns before join.
    [[maybe_unused]] const ssize_t written = write(stopPipe_[1], &stop, 1);  // an empty pipe
    thread_.join();
  }
  // The descriptors are closed only after the join, so the thread never polls a closed descriptor.
  for (int fd : {inotify_, stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void FileWatcher::run(const std::string& name, const std::function<void()>& onChange) {
  // Aligned for inotify_event so the events read into the buffer can be cast in place.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop signal wins over pending events: changes queued with it are never reported.
    if (fds[1].revents != 0) return;
    const ssize_t n = read(inotify_, buffer, sizeof buffer);
    if (n <= 0) continue;
    bool changed = false;
    // One read may return several variable-length events; each is its header plus `len` bytes of
    // name.
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events with no name concern the directory itself, not a file in it.
      if (event->len > 0 && name == event->name) changed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    // One callback per batch, even if several events in it named the file.
    if (changed) onChange();
  }
}

}  // namespace corv::songtool

#include "io/output_file.h"

// The POSIX side; io/output_file_windows.cpp is the Windows one.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace corv::io {
namespace {

constexpr int MAX_LINK_HOPS = 40;  // as the kernel's own limit on a chain of links

Status failure(const std::string& path, int err) {
  return Status::io("cannot write " + path + ": " + std::strerror(err));
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the name finally refers to after following every symbolic link.
struct Target {
  std::string path;  // the name at the end of the chain of links
  bool exists = false;
  struct stat st {};
};

// Follows links by hand rather than with realpath so that a link to a name that does not exist yet
// still leads to that name. Returns the errno that stops it, or 0.
int resolve(const std::string& path, Target& t) {
  t.path = path;
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    if (::lstat(t.path.c_str(), &t.st) != 0) {
      if (errno != ENOENT) return errno;
      t.exists = false;
      return 0;
    }
    if (!S_ISLNK(t.st.st_mode)) {
      t.exists = true;
      return 0;
    }
    char link[PATH_MAX];
    const ssize_t n = ::readlink(t.path.c_str(), link, sizeof link - 1);
    if (n < 0) return errno;
    const std::string next(link, static_cast<size_t>(n));
    t.path = next.front() == '/' ? next : directoryOf(t.path) + "/" + next;
  }
  return ELOOP;
}

// Every byte of every part, in order; a short write continues where it stopped.
int writeAll(int fd, OutputParts parts) {
  for (std::span<const uint8_t> part : parts) {
    size_t done = 0;
    while (done < part.size()) {
      const ssize_t n = ::write(fd, part.data() + done, part.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += static_cast<size_t>(n);
    }
  }
  return 0;
}

// Opens a FIFO, a character device or standard output and writes every part in order.
int writeDirect(const std::string& path, OutputParts parts) {
  const bool stdoutput = path == "-";
  const int fd = stdoutput ? STDOUT_FILENO : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = writeAll(fd, parts);
  if (!stdoutput && ::close(fd) != 0 && err == 0) err = errno;
  return err;
}

}  // namespace

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

Status OutputFile::open(const std::string& path) {
  discard();
  path_ = path;
  name_ = path == "-" ? "standard output" : path;
  direct_ = false;
  written_ = false;
  replaces_ = false;
  if (path == "-") {
    direct_ = true;
    return {};
  }
  Target t;
  if (::stat(path.c_str(), &t.st) == 0) {
    if (S_ISFIFO(t.st.st_mode) || S_ISCHR(t.st.st_mode)) {
      if (::access(path.c_str(), W_OK) != 0) return failure(path, errno);
      direct_ = true;
      return {};
    }
    if (S_ISDIR(t.st.st_mode)) return failure(path, EISDIR);
    if (!S_ISREG(t.st.st_mode)) {
      return Status::io("cannot write " + path +
                        ": not a regular file, a FIFO or a character device");
    }
    // The file the links lead to (realpath also sees through /proc's links to open files).
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return failure(path, errno);
    t.path = real;
    std::free(real);
    replaces_ = true;
    mode_ = t.st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return failure(path, errno);
  } else if (const int err = resolve(path, t); err != 0) {
    // Nothing there yet, or a link to a name that does not exist yet.
    return failure(path, err);
  } else if (t.exists) {  // appeared meanwhile: refuse rather than guess
    return failure(path, EEXIST);
  }
  target_ = t.path;
  const std::string stem =
      directoryOf(target_) + "/." + baseNameOf(target_) + ".partial." + std::to_string(::getpid());
  for (int attempt = 0; fd_ < 0; ++attempt) {
    const std::string tmp = stem + "." + std::to_string(attempt);
    fd_ = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = tmp;
    } else if (errno != EEXIST || attempt > 100) {
      return failure(path, errno);
    }
  }
  // A replaced file keeps its permissions; a new one gets the usual ones (0666 less the umask).
  if (replaces_ && ::fchmod(fd_, mode_) != 0) {
    const Status refused = failure(path, errno);  // before discard() changes errno
    discard();
    return refused;
  }
  return {};
}

Status OutputFile::write(OutputParts parts) {
  int err = 0;
  if (direct_) {
    err = writeDirect(path_, parts);
  } else if (fd_ < 0) {
    err = EBADF;  // not open, or already written
  } else {
    err = writeAll(fd_, parts);
    if (::close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
  }
  if (err != 0) {
    discard();
    return failure(name_, err);
  }
  written_ = true;
  return {};
}

Status OutputFile::commit() {
  if (!written_) return failure(name_, EBADF);
  if (direct_ || temporary_.empty()) return {};
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const Status refused = failure(name_, errno);  // before discard() changes errno
    discard();
    return refused;
  }
  temporary_.clear();
  return {};
}

}  // namespace corv::io

#endif  // _WIN32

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

namespace corv::io {
namespace {

using Parts = std::initializer_list<std::span<const uint8_t>>;

constexpr int MAX_LINK_HOPS = 40;  // as the kernel's own limit on a chain of links

std::string failure(const std::string& path, int err) {
  return "cannot write " + path + ": " + std::strerror(err);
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
int writeAll(int fd, Parts parts) {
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

// A FIFO, a character device or standard output: written in place.
bool writeDirect(const std::string& path, const std::string& name, Parts parts,
                 std::string& error) {
  const bool stdoutput = path == "-";
  const int fd = stdoutput ? STDOUT_FILENO : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = failure(name, errno);
    return false;
  }
  int err = writeAll(fd, parts);
  if (!stdoutput && ::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    error = failure(name, err);
    return false;
  }
  return true;
}

// A regular file or a new one: a temporary file beside it, renamed over it when complete.
bool writeReplacing(const Target& t, const std::string& name, Parts parts, std::string& error) {
  const std::string stem =
      directoryOf(t.path) + "/." + baseNameOf(t.path) + ".partial." + std::to_string(::getpid());
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    tmp = stem + "." + std::to_string(attempt);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) {
      error = failure(name, errno);
      return false;
    }
  }
  // A replaced file keeps its permissions; a new one gets the usual ones (0666 less the umask).
  int err = t.exists && ::fchmod(fd, t.st.st_mode & 07777) != 0 ? errno : 0;
  if (err == 0) err = writeAll(fd, parts);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), t.path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    error = failure(name, err);
    return false;
  }
  return true;
}

}  // namespace

bool writeOutputFile(const std::string& path, Parts parts, std::string& error) {
  if (path == "-") return writeDirect(path, "standard output", parts, error);
  Target t;
  if (::stat(path.c_str(), &t.st) == 0) {
    t.exists = true;
    if (S_ISFIFO(t.st.st_mode) || S_ISCHR(t.st.st_mode))
      return writeDirect(path, path, parts, error);
    if (S_ISDIR(t.st.st_mode)) {
      error = failure(path, EISDIR);
      return false;
    }
    if (!S_ISREG(t.st.st_mode)) {
      error = "cannot write " + path + ": not a regular file, a FIFO or a character device";
      return false;
    }
    // The file the links lead to (realpath also sees through /proc's links to open files).
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      error = failure(path, errno);
      return false;
    }
    t.path = real;
    std::free(real);
    return writeReplacing(t, path, parts, error);
  }
  if (errno != ENOENT) {
    error = failure(path, errno);
    return false;
  }
  // Nothing there yet, or a link to a name that does not exist yet.
  if (const int err = resolve(path, t); err != 0) {
    error = failure(path, err);
    return false;
  }
  if (t.exists) {  // appeared meanwhile: refuse rather than guess
    error = failure(path, EEXIST);
    return false;
  }
  return writeReplacing(t, path, parts, error);
}

}  // namespace corv::io

#endif  // _WIN32

#include "io/file_identity.h"

#include <sys/stat.h>

#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace corv::io {
namespace {

#ifndef _WIN32
FileIdentity fromStat(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.characterDevice = S_ISCHR(st.st_mode);
  return id;
}

FileIdentity ofDescriptor(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? fromStat(st) : FileIdentity{};
}
#endif

}  // namespace

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return !a.path.empty() && a.path == b.path;
}

FileIdentity fileIdentity(const std::string& path, Dash dash) {
#ifndef _WIN32
  if (path == "-") return ofDescriptor(dash == Dash::StandardInput ? STDIN_FILENO : STDOUT_FILENO);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return fromStat(st);
#else
  (void)dash;
  if (path == "-") return {};
#endif
  // Not there yet: the name it will be created under, through any links to it (the links are
  // followed by hand, since a link to a name not there yet does not resolve).
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path name = path;
  for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(name, ec)); ++hop) {
    const fs::path next = fs::read_symlink(name, ec);
    if (ec) return {};
    name = next.is_absolute() ? next : name.parent_path() / next;
  }
  const fs::path resolved = fs::weakly_canonical(fs::absolute(name, ec), ec);
  FileIdentity id;
  if (!ec) id.path = resolved.string();
  return id;
}

bool isStandardOutput(const std::string& path) {
  if (path == "-") return true;
#ifndef _WIN32
  const FileIdentity out = ofDescriptor(STDOUT_FILENO);
  return out.exists && fileIdentity(path, Dash::StandardOutput) == out;
#else
  return false;
#endif
}

}  // namespace corv::io

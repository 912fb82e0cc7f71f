// The Windows side of OutputFile: Windows has no FIFOs or symbolic links that the programs meet,
// so a path is a file written through a temporary one beside it and moved over the old one when
// complete (the C library's rename does not replace an existing file there); "-" is the standard
// output, switched to binary so no byte is translated.
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "io/output_file.h"

namespace corv::io {
namespace {

Status failure(const std::string& name, int err) {
  return Status::io("cannot write " + name + ": " + std::strerror(err));
}

}  // namespace

void OutputFile::discard() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

Status OutputFile::open(const std::string& path) {
  discard();
  path_ = path;
  name_ = path == "-" ? "standard output" : path;
  direct_ = path == "-";
  written_ = false;
  if (direct_) return {};
  target_ = path;
  temporary_ = path + ".partial." + std::to_string(GetCurrentProcessId());
  fd_ =
      _open(temporary_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd_ < 0) {
    temporary_.clear();
    return failure(name_, errno);
  }
  return {};
}

Status OutputFile::write(OutputParts parts) {
  if (direct_) {
    _setmode(_fileno(stdout), _O_BINARY);
    bool ok = true;
    for (std::span<const uint8_t> part : parts)
      ok = ok && std::fwrite(part.data(), 1, part.size(), stdout) == part.size();
    ok = std::fflush(stdout) == 0 && ok;
    if (!ok) return failure(name_, errno);
    written_ = true;
    return {};
  }
  bool ok = fd_ >= 0;
  for (std::span<const uint8_t> part : parts) {
    size_t done = 0;
    while (ok && done < part.size()) {
      const int n = _write(fd_, part.data() + done, static_cast<unsigned>(part.size() - done));
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  const int writeErrno = errno;
  if (fd_ >= 0 && _close(fd_) != 0) ok = false;
  fd_ = -1;
  if (!ok) {
    discard();
    return failure(name_, writeErrno);
  }
  written_ = true;
  return {};
}

Status OutputFile::commit() {
  if (!written_) return failure(name_, EBADF);
  if (direct_ || temporary_.empty()) return {};
  if (MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    discard();
    return Status::io("cannot write " + name_ + ": the finished file could not replace it");
  }
  temporary_.clear();
  return {};
}

}  // namespace corv::io

#endif  // _WIN32

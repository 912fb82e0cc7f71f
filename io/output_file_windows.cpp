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

std::string failure(const std::string& name, int err) {
  return "cannot write " + name + ": " + std::strerror(err);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    name_ = std::move(other.name_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    fd_ = other.fd_;
    mode_ = other.mode_;
    replaces_ = other.replaces_;
    direct_ = other.direct_;
    written_ = other.written_;
    other.fd_ = -1;
    other.temporary_.clear();
  }
  return *this;
}

void OutputFile::discard() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

bool OutputFile::open(const std::string& path, std::string& error) {
  discard();
  path_ = path;
  name_ = path == "-" ? "standard output" : path;
  direct_ = path == "-";
  written_ = false;
  if (direct_) return true;
  target_ = path;
  temporary_ = path + ".partial." + std::to_string(GetCurrentProcessId());
  fd_ =
      _open(temporary_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd_ < 0) {
    error = failure(name_, errno);
    temporary_.clear();
    return false;
  }
  return true;
}

bool OutputFile::write(OutputParts parts, std::string& error) {
  if (direct_) {
    _setmode(_fileno(stdout), _O_BINARY);
    bool ok = true;
    for (std::span<const uint8_t> part : parts)
      ok = ok && std::fwrite(part.data(), 1, part.size(), stdout) == part.size();
    ok = std::fflush(stdout) == 0 && ok;
    if (!ok) {
      error = failure(name_, errno);
      return false;
    }
    written_ = true;
    return true;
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
    error = failure(name_, writeErrno);
    return false;
  }
  written_ = true;
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!written_) {
    error = failure(name_, EBADF);
    return false;
  }
  if (direct_ || temporary_.empty()) return true;
  if (MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    error = "cannot write " + name_ + ": the finished file could not replace it";
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

bool writeOutputFile(const std::string& path, OutputParts parts, std::string& error) {
  OutputFile out;
  return out.open(path, error) && out.write(parts, error) && out.commit(error);
}

}  // namespace corv::io

#endif  // _WIN32

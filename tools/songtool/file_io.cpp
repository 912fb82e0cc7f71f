/*
 * Reads a whole file into memory and writes one by way of a temporary file renamed over the
 * target. Each function reports failure by returning nothing or false, with a message holding the
 * path and the system's reason in `error`.
 */
#include "tools/songtool/file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corv::songtool {

std::optional<std::vector<uint8_t>> readFileBytes(const std::string& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  // The file is read in 64 KiB chunks until fread returns zero, which happens at end of file or on
  // an error; ferror below tells the two apart.
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  const bool failed = std::ferror(f) != 0;
  // errno is saved before fclose so that closing the file cannot replace the read error's reason.
  const int reason = errno;
  std::fclose(f);
  if (failed) {
    error = "cannot read " + path + ": " + std::strerror(reason);
    return std::nullopt;
  }
  return bytes;
}

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string& error) {
  // The process id in the temporary name keeps two processes writing the same path apart. The
  // temporary file sits next to the target, so the rename stays within one directory.
  const std::string tmp = path + ".partial." + std::to_string(::getpid());
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Flush and close run even after a failed write so the file is always closed. Their own
  // failures, such as buffered data that does not fit, also count as a failed write.
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  // Rename only after a complete, closed file, so the target path holds either its old content or
  // all of the new bytes.
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  error = "cannot write " + path + ": " + std::strerror(errno);
  // On any failure the partial file is deleted and the target is left untouched.
  std::remove(tmp.c_str());
  return false;
}

}  // namespace corv::songtool

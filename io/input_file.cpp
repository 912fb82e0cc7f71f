/*
 * Reads a whole file, or standard input for "-", into memory in 64 KiB chunks, and turns a failure
 * to open or read into an Io status that names the source and gives the system's reason.
 */
#include "io/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corv::io {

Result<std::vector<uint8_t>> readFileBytes(const std::string& path) {
  const bool stdinput = path == "-";
  const std::string name = stdinput ? "standard input" : path;
  std::FILE* f = stdinput ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Status::io("cannot open " + name + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  // errno is saved before fclose, which may change it, so the message gives the read's own reason.
  const int readErrno = errno;
  const bool failed = std::ferror(f) != 0;
  // Standard input is left open so the process can still use it afterwards.
  if (!stdinput) std::fclose(f);
  if (failed) return Status::io("cannot read " + name + ": " + std::strerror(readErrno));
  return bytes;
}

}  // namespace corv::io

// The Windows side of writeOutputFile: Windows has no FIFOs or symbolic links that the programs
// meet, so a path is a file written through a temporary one beside it and moved over the old one
// when complete (the C library's rename does not replace an existing file there); "-" is the
// standard output, switched to binary so no byte is translated.
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/output_file.h"

namespace corv::io {

bool writeOutputFile(const std::string& path, std::initializer_list<std::span<const uint8_t>> parts,
                     std::string& error) {
  const bool toStdout = path == "-";
  const std::string name = toStdout ? "standard output" : path;
  const std::string tmp = path + ".partial." + std::to_string(GetCurrentProcessId());
  std::FILE* f = toStdout ? stdout : std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) {
    error = "cannot write " + name + ": " + std::strerror(errno);
    return false;
  }
  if (toStdout) _setmode(_fileno(stdout), _O_BINARY);
  bool ok = true;
  for (std::span<const uint8_t> part : parts)
    ok = ok && std::fwrite(part.data(), 1, part.size(), f) == part.size();
  const int writeErrno = errno;
  ok = std::fflush(f) == 0 && ok;
  if (toStdout) {
    if (!ok) error = "cannot write " + name + ": " + std::strerror(writeErrno);
    return ok;
  }
  ok = std::fclose(f) == 0 && ok;
  if (ok && MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
  error = "cannot write " + name + (ok ? ": the finished file could not replace it" : ": " + std::string(std::strerror(writeErrno)));
  std::remove(tmp.c_str());
  return false;
}

}  // namespace corv::io

#endif  // _WIN32

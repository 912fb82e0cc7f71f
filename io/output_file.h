// Writing a program's output to a path so that nothing is ever left half written and nothing but
// a regular file is ever replaced:
// - a regular file, or a path that does not exist yet, is written to a temporary file in the same
//   directory that is renamed over it only once every byte is written and the file closed;
// - a symbolic link is written through: its final target is treated by these rules, so the
//   rename lands in the target's directory and the link stays a link;
// - a FIFO, a character device (/dev/null, a terminal) or "-" (standard output) is written
//   directly, in order, checking every write;
// - anything else (a directory, a block device, a socket) is refused.
// Every error is a Status (Io) that names the path and gives the system's reason.
//
// A command with several outputs opens each one before any work (so a path that cannot be written
// is refused at once), writes them all when the work is done, and only then puts them in place:
// a failure anywhere leaves no new file behind.
// Threading: no shared state; "-" must not be written by another thread at the same time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "engine/base/status.h"

namespace corv::io {

using OutputParts = std::initializer_list<std::span<const uint8_t>>;

// One output of a command, from open() to commit(). Destroyed without commit() it removes the
// temporary file it made, so the previous file (or none) stays as it was.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;

  // Checks the path and gets ready to write it: a regular file or a new name gets its temporary
  // file now (proving that the directory takes it); a FIFO or a device is checked for write
  // permission and opened only by write(). An error when it cannot be written.
  Status open(const std::string& path);
  // The whole content, the parts one after another: into the temporary file, or straight to a
  // FIFO, a device or standard output. Once only.
  Status write(OutputParts parts);
  // Renames the written temporary file into place; nothing to do for a direct output.
  Status commit();

  // True for a FIFO, a device or standard output, which write() writes in place.
  bool direct() const { return direct_; }
  // The path as given ("standard output" for "-"), as messages name it.
  const std::string& name() const { return name_; }

 private:
  void discard();

  std::string path_;
  std::string name_;
  std::string target_;     // the file at the end of the links (replaced outputs)
  std::string temporary_;  // beside target_, until committed
  int fd_ = -1;
  unsigned mode_ = 0;  // permissions of a replaced file, kept by its replacement
  bool replaces_ = false;
  bool direct_ = false;
  bool written_ = false;
};

// Writes the parts one after another as the whole content of `path`. On any failure a regular
// target keeps its previous content.
Status writeOutputFile(const std::string& path, OutputParts parts);

}  // namespace corv::io

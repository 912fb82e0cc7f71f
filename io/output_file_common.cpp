// What OutputFile does the same on every platform; output_file.cpp (POSIX) and
// output_file_windows.cpp open, write, commit and discard.
#include <utility>

#include "io/output_file.h"

namespace corv::io {

// An OutputFile that is never committed is discarded here, closing its descriptor and removing any
// temporary.
OutputFile::~OutputFile() { discard(); }

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // Release this object's own open file and temporary before they are overwritten.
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
    // Clearing the source's descriptor and temporary keeps its later discard from closing or
    // deleting what this object now owns.
    other.fd_ = -1;
    other.temporary_.clear();
  }
  return *this;
}

// The first failing step's status is returned; on an early return out's destructor discards the
// partial output.
Status writeOutputFile(const std::string& path, OutputParts parts) {
  OutputFile out;
  if (Status opened = out.open(path); !opened.ok()) return opened;
  if (Status written = out.write(parts); !written.ok()) return written;
  return out.commit();
}

}  // namespace corv::io

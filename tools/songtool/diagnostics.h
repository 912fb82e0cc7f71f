// Errors and warnings of the song tools, each tied to a place in a source file and printed as
// `file:line:column: message`. Lines and columns count from 1; 0 means "the whole file". The
// compiler goes on after an error to report the others, so it collects a list; each entry reads as
// the tools' one error type, a Status. One list per compilation, on one thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/base/status.h"

namespace corv::songtool {

struct SourcePos {
  int line = 0;
  int column = 0;
};

struct Diagnostic {
  SourcePos pos;
  std::string message;
  bool warning = false;
};

class Diagnostics {
 public:
  explicit Diagnostics(std::string file) : file_(std::move(file)) {}

  void error(SourcePos pos, std::string message);
  // Recorded as an error when warnings are errors (--Werror).
  void warning(SourcePos pos, std::string message);
  void treatWarningsAsErrors() { warningsAreErrors_ = true; }

  bool hasErrors() const { return errorCount_ > 0; }
  size_t errorCount() const { return static_cast<size_t>(errorCount_); }
  // Adds to the message of entry `index` (of all()), e.g. the other places of the same mistake.
  void append(size_t index, const std::string& text) { list_[index].message += text; }
  const std::vector<Diagnostic>& all() const { return list_; }
  const std::string& file() const { return file_; }

  // The entry as a Status positioned in this file.
  Status status(const Diagnostic& d) const;
  // The first error as a Status (a warning under --Werror counts); success when there is none.
  Status firstError() const;
  // "file:line:column: message" (warnings say so after the position); control bytes escaped.
  std::string format(const Diagnostic& d) const;
  void print(std::ostream& out) const;

 private:
  std::string file_;
  std::vector<Diagnostic> list_;
  int errorCount_ = 0;
  bool warningsAreErrors_ = false;
};

}  // namespace corv::songtool

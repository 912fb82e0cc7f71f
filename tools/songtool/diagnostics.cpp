/*
 * Collects diagnostics in report order and counts errors. Under --Werror a warning is stored as an
 * error with a tag, and each entry becomes a Status positioned in the file for output.
 */
#include "tools/songtool/diagnostics.h"

#include "tools/songtool/input_kind.h"

namespace corv::songtool {

void Diagnostics::error(SourcePos pos, std::string message) {
  list_.push_back(Diagnostic{pos, std::move(message), false});
  ++errorCount_;
}

void Diagnostics::warning(SourcePos pos, std::string message) {
  if (warningsAreErrors_) {
    error(pos, std::move(message) + " [--Werror]");
    return;
  }
  list_.push_back(Diagnostic{pos, std::move(message), true});
}

Status Diagnostics::status(const Diagnostic& d) const {
  return Status::invalid(d.message, Position::inText(file_, d.pos.line, d.pos.column));
}

Status Diagnostics::firstError() const {
  for (const Diagnostic& d : list_) {
    // Report order decides which error comes first, and warnings promoted by --Werror count
    // because they were stored as errors.
    if (!d.warning) return status(d);
  }
  return {};
}

std::string Diagnostics::format(const Diagnostic& d) const {
  if (!d.warning) return escapeControlBytes(status(d).toString());
  return escapeControlBytes(
      Status::invalid("warning: " + d.message, Position::inText(file_, d.pos.line, d.pos.column))
          .toString());
}

void Diagnostics::print(std::ostream& out) const {
  for (const Diagnostic& d : list_) out << format(d) << '\n';
}

}  // namespace corv::songtool

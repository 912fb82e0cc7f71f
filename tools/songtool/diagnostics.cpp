#include "tools/songtool/diagnostics.h"

namespace corv::songtool {

void Diagnostics::error(SourcePos pos, std::string message) {
  list_.push_back(Diagnostic{pos, std::move(message), false});
  ++errorCount_;
}

void Diagnostics::warning(SourcePos pos, std::string message) {
  list_.push_back(Diagnostic{pos, std::move(message), true});
}

Status Diagnostics::status(const Diagnostic& d) const {
  return Status::invalid(d.message, Position::inText(file_, d.pos.line, d.pos.column));
}

std::string Diagnostics::format(const Diagnostic& d) const {
  if (!d.warning) return status(d).toString();
  return Status::invalid("warning: " + d.message, Position::inText(file_, d.pos.line, d.pos.column))
      .toString();
}

void Diagnostics::print(std::ostream& out) const {
  for (const Diagnostic& d : list_) out << format(d) << '\n';
}

}  // namespace corv::songtool

#include "tools/songtool/diagnostics.h"

namespace corv::songtool {

void Diagnostics::error(SourcePos pos, std::string message) {
  list_.push_back(Diagnostic{pos, std::move(message), false});
  ++errorCount_;
}

void Diagnostics::warning(SourcePos pos, std::string message) {
  list_.push_back(Diagnostic{pos, std::move(message), true});
}

std::string Diagnostics::format(const Diagnostic& d) const {
  std::string s = file_;
  if (d.pos.line > 0) {
    s += ":" + std::to_string(d.pos.line) + ":" +
         std::to_string(d.pos.column > 0 ? d.pos.column : 1);
  }
  s += d.warning ? ": warning: " : ": ";
  return s + d.message;
}

void Diagnostics::print(std::ostream& out) const {
  for (const Diagnostic& d : list_) out << format(d) << '\n';
}

}  // namespace corv::songtool

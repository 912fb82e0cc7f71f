/*
 * Renders an ImportReport as plain text: summary lines, the moved and dropped sections, then the
 * closing notes.
 */
#include "tools/songtool/import_report.h"

namespace corv::songtool {

std::string formatReport(const ImportReport& report) {
  std::string s;
  for (const std::string& line : report.summary) s += line + "\n";
  const auto section = [&](const std::string& title, const std::vector<ReportItem>& items) {
    if (items.empty()) {
      s += title + ": nothing\n";
      return;
    }
    s += title + ":\n";
    for (const ReportItem& it : items) {
      s += "  " + it.label + ": " + std::to_string(it.count);
      if (!it.hint.empty()) s += " (" + it.hint + ")";
      s += "\n";
      for (const std::string& c : it.cases) s += "    " + c + "\n";
      // An ellipsis marks an item whose count exceeds its listed cases, such as 5 with 3 cases
      // shown; an item with no cases gets none.
      if (it.count > static_cast<int>(it.cases.size()) && !it.cases.empty()) s += "    ...\n";
    }
  };
  section("moved by quantising", report.moved);
  section("dropped", report.dropped);
  for (const std::string& line : report.notes) s += line + "\n";
  return s;
}

}  // namespace corv::songtool

// The report of an import: the mapping it chose, what quantising moved and what could not be
// kept, each kind with a count and the first cases located. Plain data: any thread.
#pragma once

#include <string>
#include <vector>

namespace corv::songtool {

// One kind of change or loss: how many, and the first few cases located.
struct ReportItem {
  std::string label;
  std::string hint;  // what to do about it, or what it means
  int count = 0;
  std::vector<std::string> cases;
};

struct ImportReport {
  std::vector<std::string> summary;  // the mapping: tracks, tempo, patterns
  std::vector<ReportItem> moved;
  std::vector<ReportItem> dropped;
  std::vector<std::string> notes;  // what the format does not carry (velocity, bends, ...)
};

// The cases each item lists.
constexpr int REPORT_CASES = 3;

// The report as the lines printed on standard error.
std::string formatReport(const ImportReport& report);

}  // namespace corv::songtool

/*
 * Records replacements against one original text, each tagged with the order it was made, and
 * applies them all in one pass sorted by start offset.
 */
#include "tools/songtool/edit/text_patch.h"

#include <algorithm>

namespace corv::songtool::edit {

void TextPatch::replace(size_t begin, size_t end, std::string text) {
  // The list's current size serves as the creation rank used to break ties between insertions at
  // one offset.
  list_.push_back({begin, end, std::move(text), list_.size()});
}

Result<std::string> TextPatch::apply(const std::string& text) const {
  std::vector<Replacement> sorted = list_;
  std::sort(sorted.begin(), sorted.end(), [](const Replacement& a, const Replacement& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    // At one offset: insertions first (in the order made), then the replacement that starts there.
    if ((a.end == a.begin) != (b.end == b.begin)) return a.end == a.begin;
    return a.order < b.order;
  });
  std::string out;
  out.reserve(text.size() + 256);
  size_t at = 0;
  for (const Replacement& r : sorted) {
    // After sorting, a span that starts before the previous one's end overlaps it; e.g. [5, 8)
    // then [5, 6) fails, while insertions at 5 or 8 do not.
    if (r.begin < at || r.end < r.begin || r.end > text.size()) {
      return Status::invalid("internal: the edit's replacements overlap at byte " +
                             std::to_string(r.begin));
    }
    // The untouched bytes between the previous replacement's end and this one's start are copied.
    out.append(text, at, r.begin - at);
    out += r.text;
    at = r.end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace corv::songtool::edit

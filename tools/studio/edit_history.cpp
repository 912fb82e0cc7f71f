/*
 * Computes and replays the steps of EditHistory: between() reduces two texts to one replacement,
 * applied() performs a replacement, and record(), undo() and redo() move steps between the undo
 * and redo deques. Undo applies a step backwards, putting its removed bytes where its inserted
 * ones are. Redo applies it forwards. So each needs exactly the text the other left.
 */
#include "tools/studio/edit_history.h"

#include <algorithm>

namespace corv::studio {

EditHistory::Step EditHistory::between(const std::string& before, const std::string& after) {
  const size_t most = std::min(before.size(), after.size());
  size_t prefix = 0;
  while (prefix < most && before[prefix] == after[prefix]) ++prefix;
  size_t suffix = 0;
  // The suffix is capped at what the prefix left over, so the two never overlap: "aa" to "aaa"
  // gives prefix 2, suffix 0 and the step {2, "", "a"}, and "abcd" to "abXd" gives prefix 2,
  // suffix 1 and {2, "c", "X"}.
  while (suffix < most - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  return {prefix, before.substr(prefix, before.size() - prefix - suffix),
          after.substr(prefix, after.size() - prefix - suffix)};
}

std::string EditHistory::applied(const std::string& text, size_t at, size_t length,
                                 const std::string& with) {
  std::string out;
  out.reserve(text.size() - length + with.size());
  out.append(text, 0, at).append(with).append(text, at + length, std::string::npos);
  return out;
}

void EditHistory::record(const std::string& before, const std::string& after, Kind kind,
                         int64_t nowMs) {
  redo_.clear();
  const bool joins =
      kind == Kind::Typing && grouping_ && !undo_.empty() && nowMs - lastTypingMs_ <= GROUP_MS;
  if (joins) {
    // The text before the whole burst, then one step from it to now.
    const Step last = undo_.back();
    undo_.pop_back();
    // Undoing the previous typing step on `before` gives the text from before the whole burst, and
    // the joined step goes from there straight to `after`.
    Step joined = between(applied(before, last.at, last.inserted.size(), last.removed), after);
    // A burst that undid itself (typed and deleted again) leaves no step.
    if (joined.removed.empty() && joined.inserted.empty()) {
      grouping_ = false;
      return;
    }
    undo_.push_back(std::move(joined));
  } else {
    undo_.push_back(between(before, after));
    if (undo_.size() > MAX_STEPS) undo_.pop_front();
  }
  grouping_ = kind == Kind::Typing;
  lastTypingMs_ = nowMs;
}

std::optional<std::string> EditHistory::undo(const std::string& current) {
  if (undo_.empty()) return std::nullopt;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  std::string text = applied(current, step.at, step.inserted.size(), step.removed);
  redo_.push_back(std::move(step));
  grouping_ = false;
  return text;
}

std::optional<std::string> EditHistory::redo(const std::string& current) {
  if (redo_.empty()) return std::nullopt;
  Step step = std::move(redo_.back());
  redo_.pop_back();
  std::string text = applied(current, step.at, step.removed.size(), step.inserted);
  undo_.push_back(std::move(step));
  grouping_ = false;
  return text;
}

}  // namespace corv::studio

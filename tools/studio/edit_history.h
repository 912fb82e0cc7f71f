// Undo and redo of the song's text. Each step is the one replacement that turns the text before it
// into the text after it (what both share at the start and the end left out), so a step costs what
// it changed, not a copy of the song, and undoing gives back the earlier text byte for byte.
// Typing in the text editor comes as many small edits: one that follows a typing step within the
// grouping time joins it, so a burst of typing is undone at once; any other step ends the burst.
// One thread (the document's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace corv::studio {

class EditHistory {
 public:
  enum class Kind { Action, Typing };

  // Typing steps further apart than this start a new step.
  static constexpr int64_t GROUP_MS = 1000;
  // The oldest steps are forgotten beyond this many.
  static constexpr size_t MAX_STEPS = 5000;

  // A change from `before` to `after` (the current text) at time `nowMs`. Clears what redo held.
  void record(const std::string& before, const std::string& after, Kind kind, int64_t nowMs);
  // The text one step back (or on) from `current`, which must be the text the history left;
  // nothing when there is no step.
  std::optional<std::string> undo(const std::string& current);
  std::optional<std::string> redo(const std::string& current);
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  // The next typing step starts a step of its own.
  void endGroup() { grouping_ = false; }

 private:
  struct Step {
    size_t at = 0;
    std::string removed;   // the bytes of the text before
    std::string inserted;  // the bytes that replaced them
  };
  static Step between(const std::string& before, const std::string& after);
  static std::string applied(const std::string& text, size_t at, size_t length,
                             const std::string& with);

  std::deque<Step> undo_;
  std::deque<Step> redo_;
  bool grouping_ = false;  // the last step is typing that the next may join
  int64_t lastTypingMs_ = 0;
};

}  // namespace corv::studio

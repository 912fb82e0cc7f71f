// A set of byte-span replacements in one text, made all at once: every span refers to the original
// text, so the edits of one change (a cell, the links that name a module) are planned independently
// and cannot shift each other. Plain value; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/base/status.h"

namespace corv::songtool::edit {

class TextPatch {
 public:
  // Replaces [begin, end) of the original text; an insertion is an empty span. Insertions at one
  // offset keep the order they were made in.
  void replace(size_t begin, size_t end, std::string text);
  void insert(size_t at, std::string text) { replace(at, at, std::move(text)); }
  bool empty() const { return list_.empty(); }

  // The text with every replacement made. Overlapping spans are a fault of the edit that planned
  // them, reported rather than guessed at.
  Result<std::string> apply(const std::string& text) const;

 private:
  struct Replacement {
    size_t begin;
    size_t end;
    std::string text;
    size_t order;
  };
  std::vector<Replacement> list_;
};

}  // namespace corv::songtool::edit

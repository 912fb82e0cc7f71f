// Offsets into the song's text as the page counts them and as the studio keeps it: the page's
// editor works in JavaScript strings (UTF-16 code units), the studio in the file's UTF-8 bytes.
// Only valid UTF-8 maps one to one (a page receives any other byte as U+FFFD), so a text that is
// not valid UTF-8 is refused for edits by offset, with the place of its first bad byte.
// Plain functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/base/status.h"

namespace corv::studio {

// The byte offset of the first byte that is not part of valid UTF-8, or nothing.
std::optional<size_t> firstInvalidUtf8(std::string_view text);

// The text's length in UTF-16 code units (valid UTF-8).
int64_t utf16Length(std::string_view text);

// The byte offset of UTF-16 offset `units` in valid UTF-8 `text`: refused past the end and
// between the two halves of a character outside the Basic Multilingual Plane.
Result<size_t> byteOffsetOfUtf16(std::string_view text, int64_t units);

// Line and column (from 1, the column in characters) of a byte offset, for messages.
struct TextPlace {
  int line = 1;
  int column = 1;
};
TextPlace placeOfByte(std::string_view text, size_t offset);

}  // namespace corv::studio

/*
 * Converts between the page's UTF-16 offsets and the text's UTF-8 byte offsets by walking the text
 * one sequence at a time with sequenceLength. A valid four-byte sequence counts as two units and
 * anything else as one. An invalid byte is stepped over alone and counted as one unit, like the
 * U+FFFD the page shows for it.
 */
#include "tools/studio/text_offsets.h"

#include <string>

namespace corv::studio {
namespace {

// The length of the UTF-8 sequence at `i` when it is valid (shortest form, no surrogates, at
// most U+10FFFF), else 0.
size_t sequenceLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  size_t n = 0;
  unsigned lo = 0x80, hi = 0xbf;  // the range of the second byte
  // Lead bytes 0xc0 and 0xc1 are left out, since any sequence they start is an overlong form of an
  // ASCII character.
  if (b >= 0xc2 && b <= 0xdf) {
    n = 2;
  } else if (b >= 0xe0 && b <= 0xef) {
    n = 3;
    // After 0xe0, a second byte below 0xa0 would encode an overlong form.
    if (b == 0xe0) lo = 0xa0;
    if (b == 0xed) hi = 0x9f;  // no surrogates
  } else if (b >= 0xf0 && b <= 0xf4) {
    n = 4;
    if (b == 0xf0) lo = 0x90;
    // After 0xf4, a second byte above 0x8f would go past U+10FFFF.
    if (b == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  }
  return n;
}

}  // namespace

std::optional<size_t> firstInvalidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = sequenceLength(text, i);
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

int64_t utf16Length(std::string_view text) {
  int64_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = sequenceLength(text, i);
    units += n == 4 ? 2 : 1;
    i += n == 0 ? 1 : n;
  }
  return units;
}

Result<size_t> byteOffsetOfUtf16(std::string_view text, int64_t units) {
  if (units < 0) return Status::invalid("a text offset below 0");
  int64_t at = 0;
  size_t i = 0;
  while (at < units && i < text.size()) {
    const size_t n = sequenceLength(text, i);
    const int64_t width = n == 4 ? 2 : 1;
    // For "a😀": with units 2, 'a' brings at to 1, and the emoji's width 2 would reach 3, so the
    // offset is refused; with units 3 the result is byte 5.
    if (at + width > units) {
      return Status::invalid("text offset " + std::to_string(units) +
                             " falls inside a character (between the halves of a surrogate pair)");
    }
    at += width;
    i += n == 0 ? 1 : n;
  }
  if (at < units) {
    return Status::invalid("text offset " + std::to_string(units) + " is past the end of the " +
                           std::to_string(at) + " characters of the text");
  }
  return i;
}

TextPlace placeOfByte(std::string_view text, size_t offset) {
  TextPlace p;
  // An offset past the end stops the count at the text's end.
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((b & 0xc0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

}  // namespace corv::studio

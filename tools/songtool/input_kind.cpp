#include "tools/songtool/input_kind.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "engine/base/status.h"
#include "engine/song/stream_codec.h"

namespace corv::songtool {
namespace {

bool isControl(uint8_t c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }

bool hasSongExtension(const std::string& path) {
  for (std::string_view ext : {".yaml", ".yml"}) {
    if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
      return true;
  }
  return false;
}

}  // namespace

InputKind inputKind(std::span<const uint8_t> bytes, const std::string& path) {
  if (bytes.empty()) return InputKind::Empty;
  const auto startsWith = [&](size_t at, std::string_view tag) {
    return bytes.size() >= at + tag.size() &&
           std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<long>(at));
  };
  if (startsWith(0, "RIFF") && startsWith(8, "WAVE")) return InputKind::Wav;
  // Song text holds no control bytes, but a binary file named as a song is still reported as one
  // (its YAML errors quote the bytes escaped); a text that decodes as a whole stream is a stream
  // unless its name says song.
  const bool text = std::none_of(bytes.begin(), bytes.end(), isControl);
  if (text && hasSongExtension(path)) return InputKind::Song;
  const bool decodes = decodeSong(bytes).ok();
  if (decodes) return InputKind::Stream;
  return text || hasSongExtension(path) ? InputKind::Song : InputKind::Stream;
}

std::string escapeControlBytes(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else {
      s += ch;
    }
  }
  return s;
}

}  // namespace corv::songtool

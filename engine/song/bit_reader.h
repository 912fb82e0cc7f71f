// Reads the song stream front to back in whole bytes. Values are not masked to the requested
// width: 1..8 bits read one byte, 9..16 two, 17..24 three, 25..32 four, little-endian, as a signed
// 32-bit result. Reading past the end throws StreamError naming the field, as does a width outside
// 0..32 or an unbalanced cursor stack: every failure of a read is the decoder's StatusError, which
// decodeSong returns as its Status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace corv {

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> stream) : stream_(stream) {}

  // `field` names what is read, for the error message.
  int32_t readBits(int n, const char* field = "value");
  int32_t readZigzag(const char* field = "value");
  // Names the record being read: a read past the end then names "<context> <field>".
  void setContext(std::string context) { context_ = std::move(context); }
  void pushCursor();
  void popCursor();

  int32_t cursor() const { return cursor_; }  // in bits
  size_t byteOffset() const { return static_cast<size_t>(cursor_) / 8; }
  size_t size() const { return stream_.size(); }
  bool atEnd() const { return byteOffset() == stream_.size(); }

 private:
  std::span<const uint8_t> stream_;
  int32_t cursor_ = 0;
  int32_t stack_[32] = {};
  int depth_ = 0;
  std::string context_;
};

}  // namespace corv

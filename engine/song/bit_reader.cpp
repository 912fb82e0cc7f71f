#include "engine/song/bit_reader.h"

#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/song/stream_error.h"

namespace corv {

int32_t BitReader::readBits(int n, const char* field) {
  if (n == 0) return 0;
  if (n < 0 || n > 32)
    throw std::invalid_argument("readBits: width " + std::to_string(n) + " is outside 0..32");
  const size_t bytes = static_cast<size_t>((n - 1) / 8 + 1);
  const size_t at = byteOffset();
  if (at + bytes > stream_.size()) {
    const std::string inside = context_.empty() ? field : context_ + " " + field;
    throw StreamError("stream ends inside " + inside, static_cast<long>(at));
  }
  // Whole bytes, first byte least significant, never masked to n bits.
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(stream_[at + i]) << (8 * i);
  cursor_ += static_cast<int32_t>(8 * bytes);
  return static_cast<int32_t>(v);
}

int32_t BitReader::readZigzag(const char* field) {
  const int32_t v = readBits(7, field);
  return (v >> 1) ^ -(v & 1);
}

void BitReader::pushCursor() {
  if (depth_ == static_cast<int>(std::size(stack_)))
    throw std::logic_error("BitReader cursor stack overflow");
  stack_[depth_++] = cursor_;
  cursor_ = 0;
}

void BitReader::popCursor() {
  if (depth_ == 0) throw std::logic_error("BitReader cursor stack underflow");
  cursor_ = stack_[--depth_];
}

}  // namespace corv

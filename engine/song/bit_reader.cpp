/*
 * Reads fixed-width little-endian fields from a byte span, moving a bit cursor in whole-byte
 * steps, and keeps a 32-deep stack of saved cursors for nested records. Each failure throws
 * StreamError with the byte offset where the read began.
 */
#include "engine/song/bit_reader.h"

#include <iterator>
#include <string>

#include "engine/song/stream_error.h"

namespace corv {

int32_t BitReader::readBits(int n, const char* field) {
  // A zero width reads nothing and leaves the cursor alone, even at the end of the stream.
  if (n == 0) return 0;
  const size_t at = byteOffset();
  if (n < 0 || n > 32) {
    throw StreamError(
        std::string(field) + ": a field width of " + std::to_string(n) + " bits is outside 0..32",
        static_cast<long>(at));
  }
  // Width to bytes: 7 bits give 1, 9 give 2, 32 give 4.
  const size_t bytes = static_cast<size_t>((n - 1) / 8 + 1);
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
  // Zigzag decode of the byte: 0 gives 0, 1 gives -1, 2 gives 1, 3 gives -2.
  return (v >> 1) ^ -(v & 1);
}

void BitReader::pushCursor() {
  if (depth_ == static_cast<int>(std::size(stack_)))
    throw StreamError("records nest deeper than 32", static_cast<long>(byteOffset()));
  stack_[depth_++] = cursor_;
  cursor_ = 0;
}

void BitReader::popCursor() {
  if (depth_ == 0)
    throw StreamError("a record ends that was never begun", static_cast<long>(byteOffset()));
  cursor_ = stack_[--depth_];
}

}  // namespace corv

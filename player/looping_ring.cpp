/*
 * Implements the ring's byte store and play cursor. The owner writes through lock and unlock, and
 * the device thread reads through consume, which copies from the cursor and advances it modulo the
 * ring size. A successful lock keeps the mutex held until unlock, so consume blocks while a region
 * is being written. The first successful play() starts the device; only after that does consume
 * move the cursor and count played bytes.
 */
#include "player/looping_ring.h"

#include <algorithm>
#include <cstring>

namespace corv {

LoopingRing::LoopingRing(uint32_t bytes, uint32_t frameBytes)
    : bytes_(bytes, 0), frameBytes_(frameBytes) {}

bool LoopingRing::setCurrentPosition(uint32_t position) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (position >= bytes_.size()) return false;
  // Rounds down to a whole frame: with 4-byte frames, position 10 becomes 8.
  cursor_ = position - position % frameBytes_;
  return true;
}

bool LoopingRing::getCurrentPosition(uint32_t* play) {
  if (play == nullptr) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  *play = cursor_;
  return true;
}

bool LoopingRing::lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1,
                       void** region2, uint32_t* size2, uint32_t flags) {
  const uint32_t ring = size();
  if (flags != 0 || region1 == nullptr || size1 == nullptr) return false;
  if (offset >= ring || bytes == 0 || bytes > ring) return false;
  // Splits a wrapping range: with a 100-byte ring, offset 90 and 30 bytes give a first region of
  // 10 bytes at 90 and a second of 20 from byte 0.
  const uint32_t first = std::min(bytes, ring - offset);
  const uint32_t second = bytes - first;
  if (second > 0 && (region2 == nullptr || size2 == nullptr)) return false;

  // A second lock before the unlock is refused rather than handing out a region twice (or
  // deadlocking on our own mutex).
  if (locked_.exchange(true)) return false;
  mutex_.lock();
  *region1 = bytes_.data() + offset;
  *size1 = first;
  if (region2 != nullptr && size2 != nullptr) {
    *region2 = second > 0 ? bytes_.data() : nullptr;
    *size2 = second;
  }
  return true;  // the mutex stays held until unlock()
}

bool LoopingRing::unlock(void*, uint32_t, void*, uint32_t) {
  if (!locked_.load()) return false;
  mutex_.unlock();
  locked_.store(false);
  return true;
}

bool LoopingRing::play(uint32_t, uint32_t, uint32_t flags) {
  if ((flags & PLAY_LOOPING) == 0) return false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // startDevice runs outside the mutex, and a play() after a successful one returns true without
    // starting the device again.
    if (playing_) return true;
  }
  if (!startDevice()) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  playing_ = true;
  return true;
}

bool LoopingRing::getPlayedBytes(uint64_t* played) {
  std::lock_guard<std::mutex> guard(mutex_);
  *played = played_;
  return true;
}

bool LoopingRing::playing() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return playing_;
}

void LoopingRing::consume(uint8_t* out, uint32_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!playing_) {
    std::memset(out, 0, bytes);
    return;
  }
  const uint32_t ring = size();
  // Counted before the copy loop, so bytes on later laps are included as well.
  played_ += bytes;
  while (bytes > 0) {
    const uint32_t n = std::min(bytes, ring - cursor_);
    std::memcpy(out, bytes_.data() + cursor_, n);
    out += n;
    bytes -= n;
    cursor_ = (cursor_ + n) % ring;
  }
}

}  // namespace corv

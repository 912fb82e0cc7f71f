// LoopingRing: the memory and bookkeeping of a looping sound buffer, shared by the SDL device and
// the test device. The device side calls consume(), which plays bytes from the play cursor and
// advances it, wrapping at the end exactly as a looping hardware buffer does.
//
// Threading: one owner thread (lock/unlock, cursor calls) and one device thread (consume). A mutex
// guards the bytes and the cursor; it is held from a successful lock() to its unlock(), so the
// device never reads a region while it is being written.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "player/sound_device.h"

namespace corv {

class LoopingRing : public SoundBuffer {
 public:
  LoopingRing(uint32_t bytes, uint32_t frameBytes);

  bool setCurrentPosition(uint32_t position) override;
  bool getCurrentPosition(uint32_t* play) override;
  bool lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
            uint32_t* size2, uint32_t flags) override;
  bool unlock(void* region1, uint32_t size1, void* region2, uint32_t size2) override;
  bool play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
  bool getPlayedBytes(uint64_t* played) override;

  // Device side: the next `bytes` bytes from the play cursor into `out`, advancing the cursor
  // (wrapping). Silence, and no movement, until play() has been called.
  void consume(uint8_t* out, uint32_t bytes);

  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  bool playing() const;

 protected:
  // Starts the device's own playback; called once by the first successful play().
  virtual bool startDevice() { return true; }

 private:
  mutable std::mutex mutex_;
  std::vector<uint8_t> bytes_;
  uint32_t frameBytes_;
  uint32_t cursor_ = 0;
  uint64_t played_ = 0;  // bytes consumed while playing, laps included
  bool playing_ = false;
  std::atomic<bool> locked_{false};  // between a lock() and its unlock(), by the owner thread
};

}  // namespace corv

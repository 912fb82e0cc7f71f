// A sound device for tests: nothing plays by itself. The test moves the play cursor by hand with
// advance(), which "hears" the bytes it passes over, and can make creation or Lock fail. A test
// that never advances it is a device that has stopped; one that advances more than a ring between
// passes is a device that ran ahead of the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/looping_ring.h"
#include "player/sound_device.h"

namespace corv {

class FakeSoundBuffer : public LoopingRing {
 public:
  struct LockCall {
    uint32_t offset;
    uint32_t size1;
    uint32_t size2;
  };

  FakeSoundBuffer(uint32_t bytes, uint32_t frameBytes) : LoopingRing(bytes, frameBytes) {}

  bool lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
            uint32_t* size2, uint32_t flags) override;

  // Plays `bytes` bytes from the cursor, appending them to heard().
  void advance(uint32_t bytes);

  const std::vector<uint8_t>& heard() const { return heard_; }
  const std::vector<LockCall>& lockCalls() const { return lockCalls_; }
  uint32_t outputLatencyBytes() const override { return latency; }
  // As a device that only knows its position within the ring, when reportsLaps is false.
  bool getPlayedBytes(uint64_t* played) override {
    return reportsLaps && LoopingRing::getPlayedBytes(played);
  }

  bool failLock = false;
  uint32_t latency = 0;
  bool reportsLaps = true;

 private:
  std::vector<uint8_t> heard_;
  std::vector<LockCall> lockCalls_;
};

class FakeSoundDevice : public SoundDevice {
 public:
  bool setCooperativeLevel(int level) override {
    cooperativeLevel = level;
    return true;
  }
  Result<std::unique_ptr<SoundBuffer>> createSoundBuffer(
      const BufferDescription& description) override;

  // The last buffer created (owned by whoever holds the device's buffers).
  FakeSoundBuffer* buffer() const { return buffer_; }

  bool failCreate = false;
  int cooperativeLevel = -1;
  BufferDescription lastDescription;
  WaveFormat lastFormat;

 private:
  FakeSoundBuffer* buffer_ = nullptr;
};

}  // namespace corv

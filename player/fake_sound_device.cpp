/*
 * A test double that records what tests inspect: the offset and region sizes of each successful
 * lock, and every byte advance() plays, in order. createSoundBuffer stores the description and
 * format before any check, so a test can still see a request that was refused.
 */
#include "player/fake_sound_device.h"

namespace corv {

bool FakeSoundBuffer::lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1,
                           void** region2, uint32_t* size2, uint32_t flags) {
  if (failLock) return false;
  if (!LoopingRing::lock(offset, bytes, region1, size1, region2, size2, flags)) return false;
  // A lock made without a second region pointer is logged with size2 0.
  lockCalls_.push_back({offset, *size1, size2 != nullptr ? *size2 : 0});
  return true;
}

void FakeSoundBuffer::advance(uint32_t bytes) {
  const size_t start = heard_.size();
  heard_.resize(start + bytes);
  // consume writes silence before play(), so heard_ still grows by exactly `bytes`.
  consume(heard_.data() + start, bytes);
}

Result<std::unique_ptr<SoundBuffer>> FakeSoundDevice::createSoundBuffer(
    const BufferDescription& description) {
  lastDescription = description;
  if (description.format != nullptr) lastFormat = *description.format;
  if (failCreate) return Status::io("no sound buffer: the test device refuses buffers");
  if (Status supported = checkSupported(description); !supported.ok()) return supported;
  auto buffer =
      std::make_unique<FakeSoundBuffer>(description.bufferBytes, description.format->blockAlign);
  buffer_ = buffer.get();
  return std::unique_ptr<SoundBuffer>(std::move(buffer));
}

}  // namespace corv

// A small looping-buffer sound device: the operations the player's stream needs and nothing more.
// A SoundBuffer is a ring of bytes that the device plays endlessly from its play cursor; the owner
// writes new audio into the part that has just been played (lock, copy, unlock). Making a device
// or a buffer fails with a Status that says why; a buffer's own operations answer true or false,
// as the device calls they stand for do (the stream checks each and has nothing to add to them).
//
// Threading: a SoundDevice and its buffers are used by one thread at a time (the stream thread).
// The device's own playback runs on its own thread and only reads the ring and moves the cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/status.h"

namespace corv {

// The PCM format of a buffer (fields as a WAVEFORMATEX record holds them).
struct WaveFormat {
  uint16_t formatTag = 0;  // 1: PCM
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraBytes = 0;
};

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Buffer flags: the play cursor is exact, and playback goes on without input focus. Both are how
// every buffer of ours behaves; they are accepted and checked for, not switches.
constexpr uint32_t BUFFER_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t BUFFER_GLOBALFOCUS = 0x8000;

struct BufferDescription {
  uint32_t size = 20;  // the 20-byte form of the record
  uint32_t flags = 0;
  uint32_t bufferBytes = 0;
  uint32_t reserved = 0;
  const WaveFormat* format = nullptr;
};

constexpr uint32_t PLAY_LOOPING = 1;
constexpr int COOPERATIVE_PRIORITY = 2;

class SoundBuffer {
 public:
  virtual ~SoundBuffer() = default;

  // Moves the play cursor (rounded down to a whole frame).
  virtual bool setCurrentPosition(uint32_t position) = 0;
  // The byte offset being played; always a multiple of the frame size. False leaves *play as it is.
  virtual bool getCurrentPosition(uint32_t* play) = 0;
  // Makes `bytes` bytes from `offset` writable: one region, or two when the range wraps past the
  // end of the ring (the second from byte 0). With region2 == nullptr only the first region is
  // handed out, and a range that would wrap fails. Every successful lock needs its unlock.
  virtual bool lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1,
                    void** region2, uint32_t* size2, uint32_t flags) = 0;
  // Hands back the regions of the last lock; the bytes are heard when the cursor reaches them.
  virtual bool unlock(void* region1, uint32_t size1, void* region2, uint32_t size2) = 0;
  // Starts playback; only PLAY_LOOPING (endless looping of the whole ring) is supported.
  virtual bool play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
  // Bytes the device has taken past the play cursor that are not yet heard (its own buffers on the
  // way to the speaker). Whoever plays the ring out waits this much longer before closing it.
  virtual uint32_t outputLatencyBytes() const { return 0; }
  // Every byte played since play(), counting whole laps of the ring, when the device knows it;
  // false when it only reports the position within the ring (then the stream estimates laps from
  // the time between its passes).
  virtual bool getPlayedBytes(uint64_t* played) {
    (void)played;
    return false;
  }
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;

  virtual bool setCooperativeLevel(int level) = 0;
  // A new ring buffer, or why there is none: checkSupported's error for a description our buffers
  // do not take (InvalidData), the device's refusal (Io).
  virtual Result<std::unique_ptr<SoundBuffer>> createSoundBuffer(
      const BufferDescription& description) = 0;
};

// The platform side of the seam: one source file per platform defines these two (SDL2 audio on
// Linux, DirectSound on Windows).
// The default output device, or why there is none (Io, "no sound device: ...").
Result<std::unique_ptr<SoundDevice>> createDefaultSoundDevice();
// Topping up is a small copy every 50 ms but must not wait behind busy threads for a quarter of a
// second: raises the calling thread's priority where the system allows it (otherwise it keeps its
// own).
void raiseStreamThreadPriority();

// Checks a description against what our buffers support, for a device's createSoundBuffer: an
// error (InvalidData) "unsupported sound buffer: ..." saying what is wrong with it.
Status checkSupported(const BufferDescription& description);

}  // namespace corv

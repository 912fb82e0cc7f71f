// The default sound device on Windows: DirectSound's default device and one looping secondary
// buffer. The device mixes and plays the buffer on its own; the player tops it up through
// GetCurrentPosition, Lock and Unlock from its stream thread.
// clang-format off
#include <windows.h>  // first: dsound.h relies on its types
#include <dsound.h>
// clang-format on
#undef WAVE_FORMAT_PCM  // the system's macro would replace our constant's name

#include "player/dsound_sound_device.h"

#include <cstdio>
#include <memory>
#include <string>

#include "player/sound_device.h"

namespace corv {
namespace {

std::string failure(const char* what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(what) + " failed (" + code + ")";
}

// What DirectSound's mixer holds past the play cursor on its way to the speaker. It reports none,
// so this is a fixed allowance: 100 ms, more than its mixing period and the sound server's queue.
constexpr uint32_t MIXER_LATENCY_BYTES = 17640;

class DirectSoundBuffer : public SoundBuffer {
 public:
  explicit DirectSoundBuffer(IDirectSoundBuffer* buffer) : buffer_(buffer) {}
  ~DirectSoundBuffer() override {
    buffer_->Stop();
    buffer_->Release();
  }
  DirectSoundBuffer(const DirectSoundBuffer&) = delete;
  DirectSoundBuffer& operator=(const DirectSoundBuffer&) = delete;

  bool setCurrentPosition(uint32_t position) override {
    return SUCCEEDED(buffer_->SetCurrentPosition(position));
  }
  bool getCurrentPosition(uint32_t* play) override {
    DWORD cursor = 0;
    if (FAILED(buffer_->GetCurrentPosition(&cursor, nullptr))) return false;
    *play = static_cast<uint32_t>(cursor);
    return true;
  }
  bool lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
            uint32_t* size2, uint32_t flags) override {
    DWORD s1 = 0;
    DWORD s2 = 0;
    if (FAILED(buffer_->Lock(offset, bytes, region1, &s1, region2, region2 ? &s2 : nullptr, flags)))
      return false;
    *size1 = static_cast<uint32_t>(s1);
    if (size2 != nullptr) *size2 = static_cast<uint32_t>(s2);
    return true;
  }
  bool unlock(void* region1, uint32_t size1, void* region2, uint32_t size2) override {
    return SUCCEEDED(buffer_->Unlock(region1, size1, region2, size2));
  }
  bool play(uint32_t reserved, uint32_t priority, uint32_t flags) override {
    return SUCCEEDED(buffer_->Play(reserved, priority, flags));
  }
  uint32_t outputLatencyBytes() const override { return MIXER_LATENCY_BYTES; }

 private:
  IDirectSoundBuffer* buffer_;
};

class DirectSoundDevice : public SoundDevice {
 public:
  explicit DirectSoundDevice(IDirectSound* device) : device_(device) {}
  ~DirectSoundDevice() override { device_->Release(); }
  DirectSoundDevice(const DirectSoundDevice&) = delete;
  DirectSoundDevice& operator=(const DirectSoundDevice&) = delete;

  bool setCooperativeLevel(int level) override {
    return SUCCEEDED(device_->SetCooperativeLevel(GetDesktopWindow(), static_cast<DWORD>(level)));
  }

  Result<std::unique_ptr<SoundBuffer>> createSoundBuffer(
      const BufferDescription& description) override {
    if (Status supported = checkSupported(description); !supported.ok()) return supported;
    const WaveFormat& f = *description.format;
    WAVEFORMATEX format{};
    format.wFormatTag = f.formatTag;
    format.nChannels = f.channels;
    format.nSamplesPerSec = f.samplesPerSec;
    format.nAvgBytesPerSec = f.avgBytesPerSec;
    format.nBlockAlign = f.blockAlign;
    format.wBitsPerSample = f.bitsPerSample;
    format.cbSize = f.extraBytes;
    // The 20-byte form of the description (without the 3D algorithm).
    DSBUFFERDESC1 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = description.flags;
    desc.dwBufferBytes = description.bufferBytes;
    desc.dwReserved = description.reserved;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    const HRESULT hr =
        device_->CreateSoundBuffer(reinterpret_cast<const DSBUFFERDESC*>(&desc), &buffer, nullptr);
    if (FAILED(hr) || buffer == nullptr)
      return Status::io("no sound buffer: " + failure("CreateSoundBuffer", hr));
    return std::unique_ptr<SoundBuffer>(std::make_unique<DirectSoundBuffer>(buffer));
  }

 private:
  IDirectSound* device_;
};

static_assert(sizeof(DSBUFFERDESC1) == 20, "the 20-byte buffer description");

}  // namespace

std::unique_ptr<SoundDevice> wrapDirectSound(IDirectSound* device) {
  return std::make_unique<DirectSoundDevice>(device);
}

Result<std::unique_ptr<SoundDevice>> createDefaultSoundDevice() {
  IDirectSound* device = nullptr;
  const HRESULT hr = DirectSoundCreate(nullptr, &device, nullptr);
  if (FAILED(hr) || device == nullptr)
    return Status::io("no sound device: " + failure("DirectSoundCreate", hr));
  return wrapDirectSound(device);
}

void raiseStreamThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST); }

}  // namespace corv

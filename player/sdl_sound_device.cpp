// The default sound device on SDL2's audio output. SDL pulls audio through a callback on its own
// thread; the callback plays the looping ring from its cursor (LoopingRing::consume). SDL converts
// to the output's native format if it differs, so the ring always holds the format it was made
// with.
#include <SDL.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "player/looping_ring.h"
#include "player/sound_device.h"

namespace corv {
namespace {

constexpr int STREAM_THREAD_NICE = -10;

// Audio back ends (ALSA in particular) print their own diagnostics while SDL probes them; the
// player reports a failure as one line of its own, so their stderr output is held back while SDL
// opens.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// Frames per SDL callback: 186 ms at 44,100 Hz. SDL asks the sound server to queue a buffer of this
// size; smaller ones underrun on a busy machine (the server inserts silence and drops frames). One
// callback takes 32,768 bytes, so the 44,100-byte ring still holds fresh audio for the next one as
// long as the stream thread tops up once in between.
constexpr Uint16 CALLBACK_FRAMES = 8192;

class SdlSoundBuffer : public LoopingRing {
 public:
  SdlSoundBuffer(uint32_t bytes, uint32_t frameBytes) : LoopingRing(bytes, frameBytes) {}
  ~SdlSoundBuffer() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
  }

  Status open(const WaveFormat& format) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.samplesPerSec);
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = CALLBACK_FRAMES;
    want.callback = &SdlSoundBuffer::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    {
      QuietStderr quiet;
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (device_ == 0) {
      return Status::io(std::string("no sound device: cannot open the audio output (") +
                        SDL_GetError() + ")");
    }
    // SDL holds one callback buffer and asks the sound server to queue one more of the same size.
    latencyBytes_ = 2 * have.size;
    return {};
  }

  uint32_t outputLatencyBytes() const override { return latencyBytes_; }

 protected:
  bool startDevice() override {
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

 private:
  static void SDLCALL callback(void* self, Uint8* stream, int len) {
    auto* buffer = static_cast<SdlSoundBuffer*>(self);
    // Once the output is lost (the sound server died, the device was unplugged) SDL goes on calling
    // back at the usual rate and discards the audio. A device that plays nothing does not move its
    // play position, so the stream sees it stop.
    if (SDL_GetAudioDeviceStatus(buffer->device_) == SDL_AUDIO_STOPPED) {
      SDL_memset(stream, 0, static_cast<size_t>(len));
      return;
    }
    buffer->consume(stream, static_cast<uint32_t>(len));
  }

  SDL_AudioDeviceID device_ = 0;
  uint32_t latencyBytes_ = 0;
};

class SdlSoundDevice : public SoundDevice {
 public:
  ~SdlSoundDevice() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

  bool setCooperativeLevel(int) override { return true; }  // SDL shares the output by itself

  Result<std::unique_ptr<SoundBuffer>> createSoundBuffer(
      const BufferDescription& description) override {
    if (Status supported = checkSupported(description); !supported.ok()) return supported;
    auto buffer =
        std::make_unique<SdlSoundBuffer>(description.bufferBytes, description.format->blockAlign);
    if (Status opened = buffer->open(*description.format); !opened.ok()) return opened;
    return std::unique_ptr<SoundBuffer>(std::move(buffer));
  }
};

}  // namespace

Result<std::unique_ptr<SoundDevice>> createDefaultSoundDevice() {
  int status = 0;
  {
    QuietStderr quiet;
    status = SDL_InitSubSystem(SDL_INIT_AUDIO);
  }
  if (status != 0) return Status::io(std::string("no sound device: ") + SDL_GetError());
  return std::unique_ptr<SoundDevice>(std::make_unique<SdlSoundDevice>());
}

void raiseStreamThreadPriority() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), STREAM_THREAD_NICE);
}

}  // namespace corv

// The player: renders the carried song in the background and streams it to the default sound
// device while it renders; ends with status 0 once the last frame has been played out, or with a
// non-zero status and one line on standard error when the device stops playing.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/driver/program_load.h"
#include "engine/driver/render_driver.h"
#include "engine/song/embedded_song.h"
#include "player/audio_stream.h"
#include "player/sound_device.h"

namespace {

class DriverSource : public corv::RenderSource {
 public:
  explicit DriverSource(const corv::RenderDriver& driver) : driver_(driver) {}
  int32_t blocksRendered() const override { return driver_.blocksRendered(); }
  const float* renderStore() const override { return driver_.renderStore(); }

 private:
  const corv::RenderDriver& driver_;
};

}  // namespace

int main() {
  corv::setEngineRounding();
  corv::initSignalBuffers();

  const std::unique_ptr<corv::Engine> engine =
      corv::loadProgramSong("player", corv::embeddedSong());

  corv::RenderDriver driver(*engine);
  driver.start();

  DriverSource source(driver);
  auto stream = std::make_unique<corv::AudioStream>(source, driver.blocks() * corv::BLOCK_FRAMES);
  if (const corv::Status started = stream->startAudio(corv::createDefaultSoundDevice);
      !started.ok()) {
    std::fprintf(stderr, "player: %s\n", started.toString().c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);  // the render thread is busy; there is nothing to wait for
  }
  stream->startPlayback();
  stream->waitUntilPlayedOut();
  if (stream->stalled()) {
    std::fprintf(stderr,
                 "player: the sound device stopped playing (its play position has not moved for "
                 "%d s) at song frame %d of %d\n",
                 corv::STALL_TIMEOUT_MS / 1000, static_cast<int>(stream->playPosition()),
                 static_cast<int>(driver.blocks() * corv::BLOCK_FRAMES));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);  // a dead device may not close, and the render thread may be busy
  }
  if (const int32_t n = stream->overruns(); n > 0) {
    std::fprintf(stderr, "player: the stream fell a whole ring behind the device %d time%s\n",
                 static_cast<int>(n), n == 1 ? "" : "s");
  }
  stream.reset();  // joins the stream thread and closes the device
  driver.waitDone();
  return 0;
}

// The renderer: renders the carried song as fast as it can and writes "Corvalune.wav" in the
// current directory. Takes no arguments.
#include <cstdio>
#include <cstdlib>

#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/driver/program_load.h"
#include "engine/driver/render_driver.h"
#include "engine/song/embedded_song.h"
#include "io/wav_writer.h"

int main() {
  using namespace corv;
  setEngineRounding();
  initSignalBuffers();

  const std::unique_ptr<Engine> engine = loadProgramSong("renderer", embeddedSong());

  RenderDriver driver(*engine);
  RenderDriver::Callbacks callbacks;
  callbacks.onStart = [] {
    std::printf("Done\n");
    std::printf("Rendering to wav...\n");
    std::fflush(stdout);
  };
  callbacks.onBlock = [](int b) {
    if (b % 1000 == 0) {
      std::printf("%i%%\n", b * 100 / SONG_BLOCKS);
      std::fflush(stdout);
    }
  };
  driver.start(callbacks);
  driver.waitDone();

  const char* fileName = "Corvalune.wav";
  // The renderer's one message for this stays the fixed line below, whatever the Status says.
  if (!writeWav(fileName, convertToPcm(driver.renderStore(), SONG_FRAMES)).ok()) {
    std::printf("Error. Could not save wav.\n");
    return EXIT_FAILURE;
  }
  std::printf("Wave saved to %s\n", fileName);
  return EXIT_SUCCESS;
}

// The renderer: renders the carried song as fast as it can and writes "Corvalune.wav" in the
// current directory. Takes no arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/fatal.h"
#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/driver/render_driver.h"
#include "engine/engine.h"
#include "engine/song/embedded_song.h"
#include "engine/song/stream_error.h"
#include "io/wav_writer.h"

int main() {
  using namespace corv;
  setEngineRounding();
  initSignalBuffers();

  std::unique_ptr<Engine> engine;
  try {
    LoadOptions options;
    options.onDataFault = exitOnDataFault();
    engine = loadSong(embeddedSong(), options);
  } catch (const StreamError& e) {
    if (e.badFormat()) fatalDataError(EXIT_BAD_FORMAT);
    std::fprintf(stderr, "renderer: the carried song is damaged: %s\n", e.what());
    return EXIT_FAILURE;
  }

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
  std::string error;  // the renderer's one message for this stays the fixed line below
  if (!writeWav(fileName, convertToPcm(driver.renderStore(), SONG_FRAMES), error)) {
    std::printf("Error. Could not save wav.\n");
    return EXIT_FAILURE;
  }
  std::printf("Wave saved to %s\n", fileName);
  return EXIT_SUCCESS;
}

#include "tools/songtool/play_command.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <thread>

#include "engine/base/fatal.h"
#include "engine/base/status.h"
#include "tools/analysis/level_report.h"
#include "tools/songtool/file_watcher.h"
#include "tools/songtool/render_command.h"
#include "tools/songtool/section_render_thread.h"
#include "tools/songtool/signal_watcher.h"
#include "tools/songtool/song_input.h"

namespace corv::songtool {
namespace {

// A third of a second of audio before playing starts: enough for the render thread to stay ahead
// of a faster-than-real-time render, short enough to start at once.
constexpr int32_t PLAY_PREROLL_BLOCKS = 98;

// The engine of a song file with the track selection applied; nothing (with the reasons printed)
// when it does not compile, load or select.
std::unique_ptr<Engine> loadForPlay(const std::string& input, const PlayRequest& request,
                                    std::ostream& err) {
  auto in = loadInput(input, err, SongOptions{});
  if (!in) return nullptr;
  std::unique_ptr<Engine> engine;
  try {
    LoadOptions options;
    options.workerCount = request.workers;
    engine = loadSong(in->bytes, options);
  } catch (const StatusError& e) {
    err << input << ": the loader rejects the stream: " << e.status().toString() << "\n";
    err.flush();
    if (e.status().code() == StatusCode::BadFormat) fatalDataError(EXIT_BAD_FORMAT);
    return nullptr;
  }
  std::string error;
  engine->mix.mutedTracks =
      resolveTrackSelection(*engine, trackNames(*in, *engine), request.selection, &error);
  if (!error.empty()) {
    err << "songtool: " << error << "\n";
    return nullptr;
  }
  return engine;
}

}  // namespace

int playCommand(const std::string& input, const PlayRequest& request,
                const AudioStream::DeviceFactory& device, std::ostream& err) {
  // Blocked before any thread starts, so every thread inherits the mask.
  SignalWatcher signals;
  std::unique_ptr<Engine> engine = loadForPlay(input, request, err);
  if (!engine) return EXIT_FAILURE;
  if (const std::string error = checkSection(*engine, request.section); !error.empty()) {
    err << "songtool: " << error << "\n";
    return EXIT_FAILURE;
  }

  const int64_t expected = SectionPlayer(*engine, request.section).expectedBlocks();
  SectionRenderThread render(std::move(engine), request.section);
  // The length is known once a section that ends has been rendered; until then it is open.
  AudioStream stream(render, INT32_MAX,
                     static_cast<int32_t>(std::min<int64_t>(PLAY_PREROLL_BLOCKS, expected - 1)));
  render.start([&stream](int64_t frames) { stream.setSongFrames(static_cast<int32_t>(frames)); });
  std::string error;
  if (!stream.startAudio(device, &error)) {
    render.stop();
    err << "songtool: " << error << "\n";
    return EXIT_FAILURE;
  }
  FileWatcher watcher;
  if (request.watch && !watcher.start(
                           input,
                           [&] {
                             err << "songtool: " << input << " changed\n";
                             if (auto next = loadForPlay(input, request, err)) {
                               render.replaceEngine(std::move(next));
                               err << "songtool: playing the new " << input << "\n";
                             }
                           },
                           &error)) {
    err << "songtool: " << error << "\n";
  }
  signals.start([&stream] { stream.stop(); });
  stream.startPlayback();
  stream.waitUntilPlayedOut();
  signals.finish();
  const int32_t played = stream.playPosition();
  render.stop();

  const std::vector<float>& mix = render.mix();
  const size_t samples = std::min(mix.size(), static_cast<size_t>(played) * 2);
  const std::vector<float> heard(mix.begin(), mix.begin() + static_cast<ptrdiff_t>(samples));
  const std::vector<int16_t> pcm = storedPcm(heard);
  analysis::LevelMeter meter;
  meter.add(heard.data(), pcm.data(), static_cast<int64_t>(pcm.size() / 2));
  if (signals.interrupted()) err << "stopped\n";
  err << analysis::formatReport(meter.report());
  return signals.interrupted() ? EXIT_INTERRUPTED : EXIT_SUCCESS;
}

}  // namespace corv::songtool

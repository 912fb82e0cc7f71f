#include "tools/songtool/play_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "engine/base/fatal.h"
#include "engine/base/status.h"
#include "engine/live/live_render_thread.h"
#include "engine/live/live_session.h"
#include "tools/analysis/level_report.h"
#include "tools/songtool/file_watcher.h"
#include "tools/songtool/render_command.h"
#include "tools/songtool/signal_watcher.h"
#include "tools/songtool/song_input.h"

namespace corv::songtool {
namespace {

// A sixth of a second of audio before playing starts: enough for the render thread to stay ahead
// of a faster-than-real-time render, short enough to start at once.
constexpr int32_t PLAY_PREROLL_BLOCKS = 49;
// Rendered ahead of what the stream has taken: two of its 50 ms top-ups and a margin. Every change
// is rendered within a few Blocks of arriving and heard about this much plus the device's ring
// (250 ms) later.
constexpr int PLAY_LEAD_BLOCKS = 60;
constexpr auto STATUS_PERIOD = std::chrono::milliseconds(100);
constexpr int64_t SECOND_BLOCKS = SAMPLE_RATE / BLOCK_FRAMES;

// The stream plays what the live render thread has rendered, and tells it how far it has taken.
class LiveSource final : public RenderSource {
 public:
  explicit LiveSource(const LiveRenderThread& render) : render_(render) {}
  int32_t blocksRendered() const override {
    return static_cast<int32_t>(std::min<int64_t>(render_.rendered(), INT32_MAX / BLOCK_FRAMES));
  }
  const float* renderStore() const override { return nullptr; }
  const float* frame(int32_t f) const override {
    return render_.stored(f / BLOCK_FRAMES) + 2 * (f % BLOCK_FRAMES);
  }
  void played(int32_t position) const override {
    const_cast<LiveRenderThread&>(render_).consumed(position / BLOCK_FRAMES);
  }

 private:
  const LiveRenderThread& render_;
};

// The names the source gives (none for a stream read as it is).
SongLabels labelsOf(const LoadedInput& in) {
  SongLabels labels;
  if (in.compiled) {
    labels.tracks = in.compiled->trackNames;
    labels.modules = in.compiled->moduleNames;
  }
  return labels;
}

// The level report follows what the stream has taken, Block by Block, from the ring: nothing of
// the song is kept, so an hour of playing needs no more memory than a minute.
class PlayedMeter {
 public:
  explicit PlayedMeter(const LiveRenderThread& render) : render_(render) {}
  void upTo(int64_t blocks) {
    for (; done_ < blocks; ++done_) {
      const float* stored = render_.stored(done_);
      for (int i = 0; i < BLOCK_SAMPLES; ++i) pcm_[i] = static_cast<int16_t>(stored[i]);
      meter_.add(render_.output(done_), pcm_, BLOCK_FRAMES);
    }
  }
  analysis::LevelReport report() const { return meter_.report(); }

 private:
  const LiveRenderThread& render_;
  analysis::LevelMeter meter_{analysis::LevelMeter::Memory::Bounded};
  int64_t done_ = 0;
  int16_t pcm_[BLOCK_SAMPLES] = {};
};

// "  1:23.4  pos 3 row 17  p7  peak -3.1 dBFS  CLIP": the Block heard now (about one device ring
// behind what the stream has taken) and the loudest sample of the second before it.
std::string statusLine(const LiveRenderThread& render, int64_t heard,
                       const std::function<std::string(int)>& patternOf) {
  const LiveBlockInfo& info = render.info(heard);
  float peak = 0.0f;
  for (int64_t b = std::max<int64_t>(0, heard - SECOND_BLOCKS + 1); b <= heard; ++b) {
    peak = std::max(peak, render.info(b).outputPeak);
  }
  const double seconds = static_cast<double>(heard * BLOCK_FRAMES) / SAMPLE_RATE;
  char buf[160];
  const double db = peak > 0 ? 20.0 * std::log10(peak) : -INFINITY;
  if (info.playing) {
    std::snprintf(buf, sizeof buf, "  %d:%04.1f  pos %d row %d  %s  peak %5.1f dBFS%s",
                  static_cast<int>(seconds / 60), std::fmod(seconds, 60.0), info.at.orderPos,
                  info.at.row, patternOf(info.at.orderPos).c_str(), db,
                  peak >= 1.0f ? "  CLIP" : "");
  } else {
    std::snprintf(buf, sizeof buf, "  %d:%04.1f  tail  peak %5.1f dBFS%s",
                  static_cast<int>(seconds / 60), std::fmod(seconds, 60.0), db,
                  peak >= 1.0f ? "  CLIP" : "");
  }
  return buf;
}

}  // namespace

bool reloadSong(LiveSession& session, const std::string& input, std::ostream& err) {
  auto next = loadInput(input, err, SongOptions{});
  if (!next) return false;
  if (Status s = session.replaceSong(next->bytes, labelsOf(*next)); !s.ok()) {
    err << input << ": " << s.toString() << "\n";
    return false;
  }
  return true;
}

int playCommand(const std::string& input, const PlayRequest& request,
                const AudioStream::DeviceFactory& device, std::ostream& err) {
  // Blocked before any thread starts, so every thread inherits the mask.
  SignalWatcher signals;
  auto in = loadInput(input, err, SongOptions{});
  if (!in) return EXIT_FAILURE;
  LiveOptions options;
  options.workerCount = request.workers;
  auto opened = LiveSession::open(in->bytes, labelsOf(*in), options);
  if (!opened) {
    err << input << ": the loader rejects the stream: " << opened.status().toString() << "\n";
    err.flush();
    if (opened.status().code() == StatusCode::BadFormat) fatalDataError(EXIT_BAD_FORMAT);
    return EXIT_FAILURE;
  }
  LiveSession& session = **opened;
  const SongDescription song = *session.song();
  const Section& section = request.section;
  std::vector<std::string> names;
  for (size_t t = 0; t < song.tracks.size(); ++t) names.push_back(trackName(*in, static_cast<int>(t)));
  const auto muted = resolveTrackSelection(in->bytes, names, request.selection);
  const Status fits = muted ? checkSection(song, section) : muted.status();
  if (!fits.ok()) {
    err << "songtool: " << fits.toString() << "\n";
    return EXIT_FAILURE;
  }
  session.setMutedTracks(*muted);
  const int last = section.to >= 0 ? section.to : static_cast<int>(song.orderList.size()) - 1;
  const int lastRow = section.toRow >= 0
                          ? section.toRow
                          : std::max(song.patterns[song.orderList[last]].rowCount - 1, 0);
  if (Status s = session.play(PlayRange{{section.from, section.fromRow},
                                        RowPosition{last, lastRow}, section.loop, true});
      !s.ok()) {
    err << "songtool: " << s.toString() << "\n";
    return EXIT_FAILURE;
  }

  // The stream's length is open until the range has played and its tail is rendered.
  const int64_t tailBlocks =
      static_cast<int64_t>(std::ceil(section.tailSeconds * SAMPLE_RATE / BLOCK_FRAMES));
  std::atomic<int64_t> endBlock{INT64_MAX};
  AudioStream* streamPtr = nullptr;
  bool wasPlaying = false;
  LiveRenderThread::Options renderOptions;
  renderOptions.leadBlocks = PLAY_LEAD_BLOCKS;
  LiveRenderThread render(session, renderOptions, [&](const LiveBlock& b) {
    if (b.playing) wasPlaying = true;
    if (wasPlaying && !b.playing && endBlock.load() == INT64_MAX) {
      const int64_t end = b.index + tailBlocks;
      endBlock.store(end);
      streamPtr->setSongFrames(static_cast<int32_t>(end * BLOCK_FRAMES));
    }
  });
  LiveSource source(render);
  AudioStream stream(source, INT32_MAX, PLAY_PREROLL_BLOCKS);
  streamPtr = &stream;
  render.start();
  if (Status started = stream.startAudio(device); !started.ok()) {
    render.stop();
    err << "songtool: " << started.toString() << "\n";
    return EXIT_FAILURE;
  }
  FileWatcher watcher;
  if (request.watch) {
    const Status watching = watcher.start(input, [&] {
      err << "songtool: " << input << " changed\n";
      if (reloadSong(session, input, err)) {
        err << "songtool: playing the new " << input << "\n";
      }
    });
    if (!watching.ok()) err << "songtool: " << watching.toString() << "\n";
  }
  signals.start([&stream] { stream.stop(); });
  stream.startPlayback();

  // The level report and the status line follow the stream on this thread.
  PlayedMeter meter(render);
  const bool terminal = isatty(STDERR_FILENO) == 1;
  auto patternOf = [&](int pos) {
    const SongDescription& now = *session.song();
    return pos < static_cast<int>(now.orderList.size()) ? patternName(*in, now.orderList[pos])
                                                        : std::string();
  };
  while (!stream.playedOut() && !stream.stalled() && !signals.interrupted()) {
    std::this_thread::sleep_for(STATUS_PERIOD);
    const int64_t taken = stream.playPosition() / BLOCK_FRAMES;
    meter.upTo(taken);
    for (const LiveFault& f : session.takeFaults()) {
      err << (terminal ? "\r\x1b[K" : "") << "songtool: " << f.message << "\n";
    }
    if (terminal && taken > 0) {
      const int64_t heard =
          std::max<int64_t>(0, taken - DEVICE_BUFFER_BYTES / FRAME_BYTES / BLOCK_FRAMES);
      err << "\r" << statusLine(render, heard, patternOf) << "\x1b[K" << std::flush;
    }
  }
  stream.waitUntilPlayedOut();
  signals.finish();
  const int32_t played = stream.playPosition();
  render.stop();
  meter.upTo(played / BLOCK_FRAMES);
  if (terminal) err << "\r\x1b[K";

  if (signals.interrupted()) err << "stopped\n";
  err << analysis::formatReport(meter.report());
  return signals.interrupted() ? EXIT_INTERRUPTED : EXIT_SUCCESS;
}

}  // namespace corv::songtool

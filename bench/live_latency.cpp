// Latencies of the live engine, as `songtool play --watch` and the studio meet them, measured on
// the real paths with a consumer that takes Blocks at the real-time rate:
// - save to the first changed sample: the song file is written (as editors do: a new file renamed
//   over it) while it plays; the file watcher, the compiler, the session's replacement and the
//   render thread bring the change out; the time runs from the rename to the moment the first
//   Block that differs from the unchanged song is rendered;
// - audition: noteOn on a stopped session to the moment the first Block holding the note leaves
//   the engine (rendered into the ring; one Block after the track renders it, as every note).
// Both for a consumer that takes audio in 50 ms top-ups (the sound device path) and one that takes
// it 128 frames at a time (an AudioWorklet). Prints the median, minimum and maximum of each.
//
// Usage: live_latency [SONG.yaml]   (default songs/examples/minimal.yaml of the source tree)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/live/live_render_thread.h"
#include "engine/live/live_session.h"
#include "tools/songtool/file_watcher.h"
#include "tools/songtool/play_command.h"
#include "tools/songtool/song_compiler.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace corv;
namespace fs = std::filesystem;

constexpr int TRIALS = 9;

struct Consumer {
  const char* name;
  int64_t frames;  // taken at a time
};
constexpr Consumer kConsumers[] = {{"device (50 ms top-ups)", 2205}, {"page (128 frames)", 128}};

// Takes rendered Blocks at the real-time rate, `frames` at a time, until stopped.
class RealTimeConsumer {
 public:
  RealTimeConsumer(LiveRenderThread& render, int64_t frames) : render_(render), frames_(frames) {
    thread_ = std::thread([this] {
      const Clock::time_point start = Clock::now();
      for (int64_t taken = 0; !stop_.load();) {
        taken += frames_;
        std::this_thread::sleep_until(start + std::chrono::microseconds(taken * 1000000 / 44100));
        render_.consumed(taken / BLOCK_FRAMES);
      }
    });
  }
  ~RealTimeConsumer() {
    stop_.store(true);
    thread_.join();
  }

 private:
  LiveRenderThread& render_;
  int64_t frames_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// When each Block left the engine, and its output, as the render thread's tap sees them.
struct Timeline {
  std::vector<Clock::time_point> at;
  std::vector<std::vector<float>> output;
  std::mutex mutex;
  void add(const LiveBlock& b) {
    std::lock_guard<std::mutex> lock(mutex);
    at.push_back(Clock::now());
    output.emplace_back(b.output, b.output + BLOCK_SAMPLES);
  }
};

std::vector<uint8_t> compileFile(const std::string& path) {
  songtool::Diagnostics diag(path);
  auto song = songtool::compileSongFile(path, diag);
  if (!song) throw std::runtime_error(path + " does not compile");
  return song->bytes;
}

LiveOptions playing() {
  LiveOptions options;
  options.playing = true;
  return options;
}

// Blocks of the unchanged song from its start, as a session plays them.
std::vector<std::vector<float>> reference(const std::vector<uint8_t>& stream, int blocks) {
  auto session = std::move(*LiveSession::open(stream, {}, playing()));
  std::vector<std::vector<float>> out;
  session->render(blocks, [&](const LiveBlock& b) { out.emplace_back(b.output, b.output + 300); });
  return out;
}

double saveToChangedMs(const std::string& dir, const std::string& original,
                       const std::string& changed, int64_t frames, int trial) {
  const std::string path = dir + "/song.yaml";
  std::ofstream(path) << original;
  const std::vector<uint8_t> stream = compileFile(path);
  const std::vector<std::vector<float>> before = reference(stream, 4000);
  auto session = std::move(*LiveSession::open(stream, {}, playing()));
  Timeline timeline;
  LiveRenderThread::Options options;
  options.leadBlocks = 60;
  LiveRenderThread render(*session, options, [&](const LiveBlock& b) { timeline.add(b); });
  render.start();
  RealTimeConsumer consumer(render, frames);
  songtool::FileWatcher watcher;
  std::ostringstream err;
  if (const Status watching =
          watcher.start(path, [&] { songtool::reloadSong(*session, path, err); });
      !watching.ok())
    throw std::runtime_error(watching.toString());
  // A different moment of the song each trial.
  std::this_thread::sleep_for(std::chrono::milliseconds(400 + 37 * trial));
  std::ofstream(dir + "/.song.tmp") << changed;
  const Clock::time_point saved = Clock::now();
  fs::rename(dir + "/.song.tmp", path);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  render.stop();
  std::lock_guard<std::mutex> lock(timeline.mutex);
  for (size_t b = 0; b < timeline.output.size() && b < before.size(); ++b) {
    if (timeline.output[b] != before[b]) {
      return std::chrono::duration<double, std::milli>(timeline.at[b] - saved).count();
    }
  }
  return -1;
}

double auditionMs(const std::vector<uint8_t>& stream, int64_t frames, int trial) {
  auto session = std::move(*LiveSession::open(stream, {}, LiveOptions{}));
  Timeline timeline;
  LiveRenderThread::Options options;
  options.leadBlocks = 30;
  LiveRenderThread render(*session, options, [&](const LiveBlock& b) { timeline.add(b); });
  render.start();
  RealTimeConsumer consumer(render, frames);
  std::this_thread::sleep_for(std::chrono::milliseconds(200 + 13 * trial));
  size_t before = 0;
  {
    std::lock_guard<std::mutex> lock(timeline.mutex);
    before = timeline.output.size();
  }
  const Clock::time_point called = Clock::now();
  session->noteOn(0, 49);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  render.stop();
  std::lock_guard<std::mutex> lock(timeline.mutex);
  for (size_t b = before; b < timeline.output.size(); ++b) {
    const auto& o = timeline.output[b];
    if (std::any_of(o.begin(), o.end(), [](float x) { return x != 0.0f; })) {
      return std::chrono::duration<double, std::milli>(timeline.at[b] - called).count();
    }
  }
  return -1;
}

void print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const bool failed = !ms.empty() && ms.front() < 0;
  std::printf("  %-52s median %6.1f ms  (min %.1f, max %.1f, %zu trials)%s\n", what,
              ms[ms.size() / 2], ms.front(), ms.back(), ms.size(),
              failed ? "  SOME TRIALS SAW NO CHANGE" : "");
}

}  // namespace

int main(int argc, char** argv) {
  std::string song = std::string(CORV_SOURCE_DIR) + "/songs/examples/minimal.yaml";
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') song = argv[i];  // benchmark flags given to every bench_* are ignored
  }
  std::ifstream in(song);
  const std::string original((std::istreambuf_iterator<char>(in)), {});
  // The master's volume: heard at once whatever plays.
  std::string changed = original;
  const size_t master = changed.find("- name: master");
  const size_t volume = changed.find("volume: ", master);
  if (master == std::string::npos || volume == std::string::npos) {
    std::fprintf(stderr, "live_latency: %s has no track named master with a volume\n",
                 song.c_str());
    return 1;
  }
  const size_t digits = volume + 8;
  const size_t end = changed.find_first_not_of("0123456789", digits);
  const int level = std::stoi(changed.substr(digits, end - digits));
  changed.replace(digits, end - digits, std::to_string(level > 100 ? level - 50 : level + 50));
  const fs::path dir = fs::temp_directory_path() / ("live_latency_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("live engine latencies (%s):\n", song.c_str());
  for (const Consumer& c : kConsumers) {
    std::vector<double> save, note;
    for (int t = 0; t < TRIALS; ++t) {
      save.push_back(saveToChangedMs(dir.string(), original, changed, c.frames, t));
      note.push_back(auditionMs(compileFile(song), c.frames, t));
    }
    print((std::string("save to first changed sample, ") + c.name).c_str(), save);
    print((std::string("audition to first sample, ") + c.name).c_str(), note);
  }
  fs::remove_all(dir);
  return 0;
}

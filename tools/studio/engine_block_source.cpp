/*
 * Serves the studio's Blocks from a whole engine built from the song's stream. playFromStart() and
 * stop() only leave requests under the mutex. render(), on the rendering thread, takes those
 * requests, swaps in the engine waiting in fresh_ and starts loading the next one with std::async.
 * Because fresh_ is declared last it is destroyed first, and a std::async future waits there for
 * its load to finish while stream_ and workers_ still exist.
 */
#include "tools/studio/engine_block_source.h"

#include "engine/block_pipeline.h"

namespace corv::studio {

EngineBlockSource::EngineBlockSource(std::vector<uint8_t> stream, int workers)
    : stream_(std::move(stream)), workers_(workers) {
  std::promise<std::unique_ptr<Engine>> first;
  first.set_value(load());  // on the caller's thread, so that a refused stream throws here
  fresh_ = first.get_future();
}

EngineBlockSource::~EngineBlockSource() = default;

std::unique_ptr<Engine> EngineBlockSource::load() const {
  LoadOptions options;
  options.workerCount = workers_;
  return loadSong(stream_, options);
}

void EngineBlockSource::playFromStart() {
  const std::lock_guard<std::mutex> lock(mutex_);
  playRequested_ = true;
  stopRequested_ = false;
}

void EngineBlockSource::stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  playRequested_ = false;
  stopRequested_ = true;
}

Status EngineBlockSource::render(int count, BlockSink& sink) {
  bool play = false, stop = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Swapping with false takes each request and clears it in one step, so a request acts only
    // once.
    std::swap(play, playRequested_);
    std::swap(stop, stopRequested_);
  }
  Status fault;
  if (stop) engine_.reset();
  if (play) {
    engine_.reset();
    Result<std::unique_ptr<Engine>> loaded = catchStatus([this] { return fresh_.get(); });
    if (loaded) {
      engine_ = std::move(*loaded);
    } else {
      fault = loaded.status();
    }
    fresh_ = std::async(std::launch::async, [this] { return load(); });
  }
  if (!engine_) {
    static const float silence[BLOCK_SAMPLES] = {};
    // With no engine, the sink gets `count` silent Blocks with a default position, and the call
    // returns any load fault.
    for (int i = 0; i < count; ++i) sink.block(silence, BlockPosition{});
    return fault;
  }
  Engine& e = *engine_;
  BlockPosition position;
  BlockHooks hooks;
  // The song's position before Block b's output is where Block b plays.
  hooks.before = [&](int b) {
    position.orderPos = e.sequencer.position.orderPos;
    position.row = e.sequencer.position.row;
    position.songFrame = int64_t{b} * BLOCK_FRAMES;
  };
  hooks.after = [&](int, const float* output) { sink.block(output, position); };
  renderBlocks(e, count, hooks);
  return Status();
}

}  // namespace corv::studio

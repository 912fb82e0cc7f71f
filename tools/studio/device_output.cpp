/*
 * Plays a BlockSource on the sound device. A render thread fills a ring of RING_BLOCKS Blocks,
 * CHUNK_BLOCKS at a time, and publishes the count through blocks_. The AudioStream reads frames
 * out of the ring through frame() and reports through played() how far it has taken them. The
 * thread sleeps on wake_ until it is less than LEAD_FRAMES ahead and the next chunk would not
 * overwrite a Block the stream still needs.
 */
#include "tools/studio/device_output.h"

#include <climits>

#include "engine/base/fp_mode.h"
#include "engine/driver/render_driver.h"

namespace corv::studio {
namespace {

constexpr int RING_BLOCKS = 256;
constexpr int CHUNK_BLOCKS = 4;
// The stream takes what is rendered every 50 ms: twice that keeps it fed.
constexpr int LEAD_FRAMES = 4410;
constexpr int PREROLL_BLOCKS = 8;

class RingSink final : public BlockSink {
 public:
  RingSink(float* ring, int32_t firstBlock) : ring_(ring), next_(firstBlock) {}
  void block(const float* mixBlock, const BlockPosition&, const TrackBlock& = {}) override {
    // next_ counts Blocks since rendering began, so Block n lands in slot n % RING_BLOCKS.
    float* dest = ring_ + static_cast<size_t>(next_++ % RING_BLOCKS) * BLOCK_SAMPLES;
    for (int i = 0; i < BLOCK_SAMPLES; ++i) dest[i] = storedSampleValue(mixBlock[i]);
  }

 private:
  float* ring_;
  int32_t next_;
};

}  // namespace

DeviceOutput::DeviceOutput(BlockSource& source, std::function<void(const Status&)> fault)
    : source_(source),
      fault_(std::move(fault)),
      ring_(std::make_unique<float[]>(size_t{RING_BLOCKS} * BLOCK_SAMPLES)) {}

DeviceOutput::~DeviceOutput() {
  // The stream is stopped first, so it no longer reads the ring or calls played() while the render
  // thread is shut down.
  if (stream_) stream_->stop();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  stream_.reset();
}

const float* DeviceOutput::frame(int32_t f) const {
  // Frames are interleaved stereo: frame f is in Block f / BLOCK_FRAMES, at float offset 2 × (f %
  // BLOCK_FRAMES) within that Block's slot.
  const int32_t block = f / BLOCK_FRAMES;
  return ring_.get() + static_cast<size_t>(block % RING_BLOCKS) * BLOCK_SAMPLES +
         2 * static_cast<size_t>(f % BLOCK_FRAMES);
}

void DeviceOutput::played(int32_t position) const {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    taken_ = position;
  }
  wake_.notify_all();
}

void DeviceOutput::startRendering() {
  thread_ = std::thread([this] { run(); });
}

Status DeviceOutput::start(const AudioStream::DeviceFactory& device) {
  startRendering();
  stream_ = std::make_unique<AudioStream>(*this, INT32_MAX, PREROLL_BLOCKS);
  if (Status started = stream_->startAudio(device); !started.ok()) return started;
  stream_->startPlayback();
  return {};
}

void DeviceOutput::run() {
  setEngineRounding();
  for (;;) {
    const int32_t b = blocks_.load(std::memory_order_relaxed);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The ring must also keep every Block the stream has not taken yet.
      wake_.wait(lock, [&] {
        // ahead is the rendered frames the stream has not taken yet. Rendering resumes only when
        // that is under LEAD_FRAMES, and when another CHUNK_BLOCKS would still leave one slot free
        // (at most RING_BLOCKS - 1 Blocks outstanding).
        const int64_t ahead = int64_t{b} * BLOCK_FRAMES - taken_;
        return stopping_ || (ahead < LEAD_FRAMES && ahead + CHUNK_BLOCKS * BLOCK_FRAMES <=
                                                        (RING_BLOCKS - 1) * BLOCK_FRAMES);
      });
      if (stopping_) return;
    }
    RingSink sink(ring_.get(), b);
    // A fault is reported but the loop goes on: the stopped source keeps rendering silence, so the
    // stream stays fed.
    if (Status s = source_.render(CHUNK_BLOCKS, sink); !s.ok() && fault_) fault_(s);
    // The release store follows the ring writes, so a stream that reads the count with acquire
    // sees the samples of every counted Block.
    blocks_.store(b + CHUNK_BLOCKS, std::memory_order_release);
  }
}

}  // namespace corv::studio

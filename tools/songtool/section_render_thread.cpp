/*
 * Renders a section ahead of playback on its own thread, into a ring buffer that the audio stream
 * reads. The stream thread reads the ring through frame() and blocksRendered(), and reports its
 * progress through played(). Before each Block, run() waits in waitForRoom() until it is fewer
 * than AHEAD_BLOCKS ahead of that progress. It then picks up any engine handed over by
 * replaceEngine(), which is guarded by a mutex. Both played() and stop() bump the wakeUps_
 * counter, which is the value the render thread blocks on.
 */
#include "tools/songtool/section_render_thread.h"

#include <algorithm>

#include "engine/base/fp_mode.h"
#include "engine/driver/render_driver.h"

namespace corv::songtool {
namespace {

// The ring holds 10 s; rendering stays at most 1 s ahead of playing, so a replaced song is heard
// within about a second and the stream never reads a slot that is being rewritten.
constexpr int32_t RING_BLOCKS = 2940;
constexpr int32_t AHEAD_BLOCKS = 294;

}  // namespace

SectionRenderThread::SectionRenderThread(std::unique_ptr<Engine> engine, const Section& section)
    : engine_(std::move(engine)),
      section_(section),
      ring_(std::make_unique<float[]>(static_cast<size_t>(RING_BLOCKS) * BLOCK_SAMPLES)) {}

// Stopping and joining here keeps the thread from outliving the ring and engine it writes and
// reads. stop() may already have been called, because join only runs while the thread is joinable.
SectionRenderThread::~SectionRenderThread() { stop(); }

void SectionRenderThread::start(std::function<void(int64_t)> onDone) {
  thread_ = std::thread([this, done = std::move(onDone)] { run(done); });
}

void SectionRenderThread::stop() {
  // stopping_ is stored before wakeUps_ is bumped, so a thread woken by the bump sees the stop on
  // its next check.
  stopping_.store(true, std::memory_order_release);
  wakeUps_.fetch_add(1, std::memory_order_acq_rel);
  wakeUps_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SectionRenderThread::replaceEngine(std::unique_ptr<Engine> next) {
  std::lock_guard<std::mutex> lock(replacementMutex_);
  replacement_ = std::move(next);
}

const float* SectionRenderThread::frame(int32_t f) const {
  // The frame index wraps around the whole ring at two floats per frame. For example, f =
  // RING_BLOCKS * BLOCK_FRAMES reads the ring's first frame again.
  return ring_.get() + 2 * static_cast<size_t>(f % (RING_BLOCKS * BLOCK_FRAMES));
}

void SectionRenderThread::played(int32_t position) const {
  played_.store(position, std::memory_order_release);
  wakeUps_.fetch_add(1, std::memory_order_acq_rel);
  wakeUps_.notify_all();
}

// seen is loaded before the checks, so a played() or stop() that lands between the checks and the
// wait changes the counter, and the wait returns at once instead of missing the wake-up. For
// example, with 300 rendered and 6 Blocks played, 294 is not below AHEAD_BLOCKS and the thread
// waits; at 7 played it goes on.
void SectionRenderThread::waitForRoom(int32_t rendered) {
  for (;;) {
    const uint32_t seen = wakeUps_.load(std::memory_order_acquire);
    if (stopping_.load(std::memory_order_acquire)) return;
    const int32_t playedBlocks = played_.load(std::memory_order_acquire) / BLOCK_FRAMES;
    if (rendered - playedBlocks < AHEAD_BLOCKS) return;
    wakeUps_.wait(seen, std::memory_order_acquire);
  }
}

std::unique_ptr<SectionPlayer> SectionRenderThread::takeReplacement(int orderPos) {
  std::unique_ptr<Engine> next;
  {
    std::lock_guard<std::mutex> lock(replacementMutex_);
    next = std::move(replacement_);
  }
  if (!next) return nullptr;
  // The section is clamped to the new order list. For example, orderPos 5 against 3 entries gives
  // from = 2 and caps to at 2. A negative to is left as it is.
  const int last = next->song.song.orderLength - 1;
  section_.from = std::min(orderPos, last);
  if (section_.to > last) section_.to = last;
  if (section_.to >= 0 && section_.to < section_.from) section_.to = section_.from;
  engine_ = std::move(next);  // the old engine's workers are joined here, on this thread
  return std::make_unique<SectionPlayer>(*engine_, section_);
}

void SectionRenderThread::run(const std::function<void(int64_t)>& onDone) {
  // The rounding mode belongs to the calling thread, so it is set here on the render thread,
  // before any Block is rendered.
  setEngineRounding();
  auto player = std::make_unique<SectionPlayer>(*engine_, section_);
  int32_t b = 0;
  for (;;) {
    waitForRoom(b);
    if (stopping_.load(std::memory_order_acquire)) return;
    if (auto replaced = takeReplacement(engine_->sequencer.position.orderPos)) {
      player = std::move(replaced);
    }
    // When a section ends, onDone is called. A stop returns earlier, at the check above, without
    // calling it.
    if (!player->next()) break;
    const float* out = engine_->mix.mixBlock;
    float* dest = ring_.get() + static_cast<size_t>(b % RING_BLOCKS) * BLOCK_SAMPLES;
    // The ring gets the converted stored values, while mix_ keeps the engine's raw floats.
    for (int i = 0; i < BLOCK_SAMPLES; ++i) dest[i] = storedSampleValue(out[i]);
    mix_.insert(mix_.end(), out, out + BLOCK_SAMPLES);
    // This is a release store made after the slot is written, so a stream thread that acquires
    // this count sees the samples of every Block it covers.
    blocks_.store(++b, std::memory_order_release);
  }
  if (onDone) onDone(static_cast<int64_t>(b) * BLOCK_FRAMES);
}

}  // namespace corv::songtool

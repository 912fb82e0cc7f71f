#include "player/audio_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/base/fp_mode.h"
#include "engine/base/numeric.h"

namespace corv {
namespace {

void putSample(uint8_t* out, float value) {
  // Stored values are exact integers in -32767..32767, so truncation is exact.
  const uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(truncToInt(value)));
  out[0] = static_cast<uint8_t>(v & 0xFF);
  out[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

AudioStream::AudioStream(const RenderSource& source, int32_t songFrames, int32_t prerollBlocks)
    : source_(source),
      songFrames_(songFrames),
      prerollBlocks_(prerollBlocks),
      staging_(new uint8_t[STAGING_BUFFER_BYTES]()) {}

void AudioStream::stop() {
  stopping_.store(true, std::memory_order_release);
  wakeUp_.set();
  finished_.store(true, std::memory_order_release);
  finished_.notify_all();
}

AudioStream::~AudioStream() {
  if (thread_.joinable()) {
    stopping_.store(true, std::memory_order_release);
    wakeUp_.set();
    thread_.join();
  }
}

Status AudioStream::startAudio(const DeviceFactory& createDevice) {
  if (Status opened = openDevice(createDevice); !opened.ok()) return opened;
  thread_ = std::thread(&AudioStream::streamThread, this);
  return {};
}

Status AudioStream::openDevice(const DeviceFactory& createDevice) {
  auto device = createDevice();
  if (!device) return device.status();
  device_ = std::move(*device);

  static const WaveFormat format{
      WAVE_FORMAT_PCM, 2, SAMPLE_RATE, SAMPLE_RATE * FRAME_BYTES, FRAME_BYTES, 16, 0};
  BufferDescription description;
  description.size = 20;
  description.flags = BUFFER_GETCURRENTPOSITION2 | BUFFER_GLOBALFOCUS;
  description.bufferBytes = DEVICE_BUFFER_BYTES;
  description.reserved = 0;
  description.format = &format;
  auto ring = device_->createSoundBuffer(description);
  if (!ring) return ring.status();
  ring_ = std::move(*ring);
  ring_->setCurrentPosition(0);

  // The device loops the ring from the start: make it silence.
  void* region = nullptr;
  uint32_t size = 0;
  if (ring_->lock(0, DEVICE_BUFFER_BYTES, &region, &size, nullptr, nullptr, 0)) {
    std::memset(region, 0, size);
    ring_->unlock(region, size, nullptr, 0);
  }
  return {};
}

void AudioStream::beginStreaming() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    playCursor_ = 0;
    writePosition_ = 0;
  }
  device_->setCooperativeLevel(COOPERATIVE_PRIORITY);
  ring_->play(0, 0, PLAY_LOOPING);
}

void AudioStream::streamThread() {
  setEngineRounding();
  raiseStreamThreadPriority();
  beginStreaming();
  while (!stopping_.load(std::memory_order_acquire)) {
    topUpAt(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count());
    if (playedOut() || stalled()) return;
    wakeUp_.waitFor(TOP_UP_PAUSE_MS);
  }
}

void AudioStream::topUp() {
  std::lock_guard<std::mutex> guard(mutex_);
  const uint32_t previousCursor = playCursor_;
  ring_->getCurrentPosition(&playCursor_);  // on failure the cursor keeps its value
  topUpLocked(previousCursor);
}

void AudioStream::topUpAt(int64_t nowMs) {
  std::lock_guard<std::mutex> guard(mutex_);
  const uint32_t previousCursor = playCursor_;
  ring_->getCurrentPosition(&playCursor_);
  checkFaults(nowMs, previousCursor);
  if (stalled()) return;
  topUpLocked(previousCursor);
}

void AudioStream::checkFaults(int64_t nowMs, uint32_t previousCursor) {
  uint64_t played = 0;
  const bool countsLaps = ring_->getPlayedBytes(&played);
  const uint64_t previousPlayed = currentPlayedBytes_;
  currentPlayedBytes_ = played;
  if (!faultClockStarted_) {
    faultClockStarted_ = true;
    lastPassMs_ = lastMoveMs_ = nowMs;
    lastPlayedBytes_ = played;
    return;
  }
  const uint32_t delta = (playCursor_ + DEVICE_BUFFER_BYTES - previousCursor) % DEVICE_BUFFER_BYTES;
  const int64_t elapsedMs = nowMs - lastPassMs_;
  lastPassMs_ = nowMs;

  // Bytes the device has played since the write position last caught up with it. Without a lap
  // count, the cursor hides a whole lap only if the time since the last pass could hold the
  // cursor's move plus that lap: a device that paused while this thread was late has not lapped,
  // and wiping the ring then would lose song frames. The margin of 1/20 covers a device clock a
  // little fast and the jitter of the pass times.
  uint64_t sinceWrite = 0;
  bool moved = false;
  if (countsLaps) {
    sinceWrite = played - lastPlayedBytes_;
    moved = played != previousPlayed;
  } else {
    const int64_t expected = elapsedMs * SAMPLE_RATE * FRAME_BYTES / 1000;
    const int64_t laps =
        std::max<int64_t>(0, (expected + expected / 20 - int64_t{delta}) / DEVICE_BUFFER_BYTES);
    sinceWrite = delta + static_cast<uint64_t>(laps) * DEVICE_BUFFER_BYTES;
    moved = delta != 0;
  }
  if (moved) lastMoveMs_ = nowMs;

  if (!playedOut() && nowMs - lastMoveMs_ >= STALL_TIMEOUT_MS) {
    stalled_.store(true, std::memory_order_release);
    finished_.store(true, std::memory_order_release);
    finished_.notify_all();
    return;
  }
  if (sinceWrite >= static_cast<uint64_t>(DEVICE_BUFFER_BYTES)) resynchronise();
}

// The device has played the whole ring since the last write, so everything in it is old: make it
// silence and carry on from where the device is. No song frame is skipped.
void AudioStream::resynchronise() {
  void* region1 = nullptr;
  void* region2 = nullptr;
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  if (ring_->lock(0, DEVICE_BUFFER_BYTES, &region1, &size1, &region2, &size2, 0)) {
    std::memset(region1, 0, size1);
    if (region2 != nullptr) std::memset(region2, 0, size2);
    ring_->unlock(region1, size1, region2, size2);
  }
  writePosition_ = static_cast<int32_t>(playCursor_);
  lastPlayedBytes_ = currentPlayedBytes_;
  overruns_.fetch_add(1, std::memory_order_acq_rel);
}

void AudioStream::topUpLocked(uint32_t previousCursor) {
  if (draining_) {
    // After each top-up the write position equals the cursor, so the cursor's move since the last
    // pass is what the device has played (a full unseen wrap would only lengthen the wait).
    drainedBytes_ += static_cast<int32_t>((playCursor_ + DEVICE_BUFFER_BYTES - previousCursor) %
                                          DEVICE_BUFFER_BYTES);
  }

  const int32_t free = (DEVICE_BUFFER_BYTES - writePosition_ + static_cast<int32_t>(playCursor_)) %
                       DEVICE_BUFFER_BYTES;
  if (free >= MIN_TOP_UP_BYTES) {
    fillFrames(staging_.get(), free / FRAME_BYTES);
    writeToDevice(free);
    writePosition_ = (writePosition_ + DEVICE_BUFFER_BYTES + free) % DEVICE_BUFFER_BYTES;
    playCursor_ = static_cast<uint32_t>(writePosition_);
    lastPlayedBytes_ = currentPlayedBytes_;
    if (!draining_ && playPosition() >= songFrames_.load(std::memory_order_acquire)) {
      // The last frame is now in the ring; it is heard within one ring length of playing.
      draining_ = true;
      drainedBytes_ = 0;
    }
  }

  // Everything after the last write has passed the cursor, and the device's own buffers are empty.
  if (draining_ &&
      drainedBytes_ >= DEVICE_BUFFER_BYTES + static_cast<int32_t>(ring_->outputLatencyBytes())) {
    playedOut_.store(true, std::memory_order_release);
    finished_.store(true, std::memory_order_release);
    finished_.notify_all();
  }
}

int AudioStream::fillFrames(uint8_t* destination, int count) {
  if (!playbackEnabled_.load(std::memory_order_acquire)) return 0;
  const int32_t blocks = source_.blocksRendered();
  if (blocks <= prerollBlocks_) return 0;  // the staging buffer is still all zero: silence

  // Only rendered frames are played: if rendering falls behind, the rest of this batch is silence
  // and the song continues from the same frame in the next one.
  const int64_t rendered = std::min<int64_t>(static_cast<int64_t>(blocks) * BLOCK_FRAMES,
                                             songFrames_.load(std::memory_order_acquire));
  const int32_t start = playPosition_.load(std::memory_order_relaxed);
  const int n = static_cast<int>(std::clamp<int64_t>(rendered - start, 0, count));

  for (int i = 0; i < n; ++i) {
    const int32_t f = start + i;
    const float* lr = source_.frame(f);
    putSample(destination + FRAME_BYTES * i, lr[0]);
    putSample(destination + FRAME_BYTES * i + 2, lr[1]);
    const int32_t next = f + 1;
    playPosition_.store(next, std::memory_order_release);
    if (next % BLOCK_FRAMES == 0) {
      publishedPosition_.store(static_cast<float>(next), std::memory_order_release);
    }
  }
  std::memset(destination + FRAME_BYTES * n, 0, static_cast<size_t>(count - n) * FRAME_BYTES);
  if (n > 0) source_.played(start + n);
  return n;
}

void AudioStream::writeToDevice(int bytes) {
  void* region1 = nullptr;
  void* region2 = nullptr;
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  if (!ring_->lock(static_cast<uint32_t>(writePosition_), static_cast<uint32_t>(bytes), &region1,
                   &size1, &region2, &size2, 0)) {
    return;  // that batch is lost; the caller still advances the write position
  }
  std::memcpy(region1, staging_.get(), size1);
  if (region2 != nullptr) std::memcpy(region2, staging_.get() + size1, size2);
  ring_->unlock(region1, size1, region2, size2);
}

void AudioStream::waitUntilPlayedOut() const {
  while (!finished_.load(std::memory_order_acquire)) {
    finished_.wait(false, std::memory_order_acquire);
  }
}

int32_t AudioStream::writePosition() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return writePosition_;
}

uint32_t AudioStream::playCursor() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return playCursor_;
}

}  // namespace corv

// AudioStream: plays the RenderStore from its first frame through a small looping sound buffer that
// the stream thread tops up every 50 ms. New audio goes into the part of the ring the device has
// just played, so it is heard about one ring length (250 ms) later.
//
// Device faults are handled here, for every device: a play position that stops moving for
// STALL_TIMEOUT_MS while the song is not played out ends the stream (stalled()), and a stream
// thread that falls a whole ring behind the device writes silence over the ring, so that old audio
// is not played again, and continues from the device's position (counted by overruns()).
//
// Threading: the stream thread alone uses the ring, the staging buffer, the write position and the
// play cursor (under mutex_). playbackEnabled is written by the main thread; playPosition and
// publishedPosition by the stream thread; all three are atomics that any thread may read. Tests
// drive the stream by hand through openDevice/beginStreaming/topUp without starting the thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/constants.h"
#include "engine/base/event.h"
#include "player/sound_device.h"

namespace corv {

constexpr int DEVICE_BUFFER_BYTES = 44100;  // 11,025 frames, 250 ms
constexpr int FRAME_BYTES = 4;              // 16-bit left, 16-bit right
constexpr int STAGING_BUFFER_BYTES = 2097152;
constexpr int PREROLL_BLOCKS =
    1000;  // nothing is delivered until more Blocks than this are rendered
constexpr int MIN_TOP_UP_BYTES = 128;
constexpr int TOP_UP_PAUSE_MS = 50;
constexpr int STALL_TIMEOUT_MS = 2000;

// What the stream reads of the render side. blocksRendered() has acquire semantics: the frames of
// every counted Block are visible in renderStore() (frame f at [2f], [2f + 1], exact integers).
class RenderSource {
 public:
  virtual ~RenderSource() = default;
  virtual int32_t blocksRendered() const = 0;
  virtual const float* renderStore() const = 0;
  // Frame f's left and right values. A source that keeps only the frames around the play position
  // (a ring) maps f itself; the default reads the flat store.
  virtual const float* frame(int32_t f) const { return renderStore() + 2 * static_cast<size_t>(f); }
  // Told by the stream thread after each batch how far it has played (frames taken), so a source
  // that renders only a little ahead knows when it may go on.
  virtual void played(int32_t /*position*/) const {}
};

class AudioStream {
 public:
  using DeviceFactory = std::function<Result<std::unique_ptr<SoundDevice>>()>;

  // songFrames is SONG_FRAMES in the player; tests play shorter songs. prerollBlocks: nothing is
  // delivered until more Blocks than this are rendered (songtool play starts sooner than the
  // player).
  explicit AudioStream(const RenderSource& source, int32_t songFrames = SONG_FRAMES,
                       int32_t prerollBlocks = PREROLL_BLOCKS);
  ~AudioStream();  // stops and joins the stream thread if it runs
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // Creates the device and the zeroed looping ring, then starts the stream thread. Without a
  // device or a ring it returns the factory's or the device's error and starts nothing.
  Status startAudio(const DeviceFactory& createDevice);
  // Lets fillFrames deliver song frames.
  void startPlayback() { playbackEnabled_.store(true, std::memory_order_release); }
  // Blocks until every song frame has been delivered and the device has played it out, or until
  // the device is found stalled.
  void waitUntilPlayedOut() const;
  bool playedOut() const { return playedOut_.load(std::memory_order_acquire); }
  // The device's play position has not moved for STALL_TIMEOUT_MS while frames remained.
  bool stalled() const { return stalled_.load(std::memory_order_acquire); }
  // Times the stream fell a whole ring behind the device and resynchronised.
  int32_t overruns() const { return overruns_.load(std::memory_order_acquire); }
  // Lowers the song length once it is known (songtool play learns it when its section has been
  // rendered); never below what has been played.
  void setSongFrames(int32_t frames) { songFrames_.store(frames, std::memory_order_release); }
  // Stops at once (Ctrl-C): the stream thread ends and waitUntilPlayedOut returns (playedOut()
  // stays false).
  void stop();

  // The stream thread's parts, public so tests can drive one step at a time.
  Status openDevice(const DeviceFactory& createDevice);  // startAudio, without the thread
  void beginStreaming();  // what the thread does before its loop: cooperative level, play
  void topUp();           // one pass of its loop, without the pause or the fault checks
  // One pass of its loop at time `nowMs` (any steady millisecond clock), with the fault checks.
  void topUpAt(int64_t nowMs);
  // Writes `count` frames into destination: the next song frames as far as they are rendered, then
  // silence for the rest. Before playback is enabled and during the pre-roll it writes nothing.
  // Returns the number of song frames written.
  int fillFrames(uint8_t* destination, int count);
  // Copies `bytes` bytes from the start of the staging buffer into the ring at the write position.
  void writeToDevice(int bytes);

  int32_t playPosition() const { return playPosition_.load(std::memory_order_acquire); }
  float publishedPosition() const { return publishedPosition_.load(std::memory_order_acquire); }
  int32_t writePosition() const;
  uint32_t playCursor() const;
  const uint8_t* stagingBuffer() const { return staging_.get(); }

 private:
  void streamThread();
  void topUpLocked(uint32_t previousCursor);
  void checkFaults(int64_t nowMs, uint32_t previousCursor);
  void resynchronise();

  const RenderSource& source_;
  std::atomic<int32_t> songFrames_;
  const int32_t prerollBlocks_;

  std::unique_ptr<SoundDevice> device_;  // declared before the ring: the ring goes first
  std::unique_ptr<SoundBuffer> ring_;
  std::unique_ptr<uint8_t[]> staging_;

  mutable std::mutex mutex_;  // held by each top-up
  int32_t writePosition_ = 0;
  uint32_t playCursor_ = 0;
  bool draining_ = false;     // the last song frame is in the ring
  int32_t drainedBytes_ = 0;  // bytes played since then

  // Fault checks (stream thread): the last pass, the last time the device was seen to move, and
  // the device's played-byte count when the write position last caught up with it.
  bool faultClockStarted_ = false;
  int64_t lastPassMs_ = 0;
  int64_t lastMoveMs_ = 0;
  uint64_t lastPlayedBytes_ = 0;
  uint64_t currentPlayedBytes_ = 0;  // as read in this pass

  std::atomic<bool> playbackEnabled_{false};
  std::atomic<int32_t> playPosition_{0};
  std::atomic<float> publishedPosition_{0.0f};
  std::atomic<bool> playedOut_{false};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> finished_{false};  // played out or stalled: what waitUntilPlayedOut waits for
  std::atomic<int32_t> overruns_{0};

  Event wakeUp_;  // only the destructor signals it; otherwise the wait is the 50 ms pause
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace corv

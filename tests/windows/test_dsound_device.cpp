// The player's DirectSound layer against a scripted IDirectSound and IDirectSoundBuffer: the stream
// tops up the real DirectSound wrapper while a fake play cursor advances steadily, wraps (so a
// top-up locks two regions), stalls and runs on while rendering lags. The fake checks that every
// Lock starts where the last write ended, never covers a byte not yet played, and that the bytes
// it plays are the rendered frames exactly, in order, each once, never a frame not yet rendered.
//
// A plain Windows program (no test framework in the cross build), run under Wine by
// scripts/wine_tests: prints one line per case and exits 0 when every check holds.
// clang-format off
#include <windows.h>  // first: dsound.h relies on its types
#include <dsound.h>
// clang-format on
#undef WAVE_FORMAT_PCM  // the system's macro would replace our constant's name

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/fp_mode.h"
#include "player/audio_stream.h"
#include "player/dsound_sound_device.h"

namespace corv {
namespace {

// The failed checks of the case being run, shared by the case and its fakes.
class Checks {
 public:
  void operator()(bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  }
  std::vector<std::string> failures;
};

// A looping secondary buffer whose play cursor moves only when the test says so. Each byte is
// either free (played since it was last written, or never written) or pending (written, waiting to
// be played); a lock over a pending byte would overwrite audio the device has not played yet.
class ScriptedBuffer : public IDirectSoundBuffer {
 public:
  ScriptedBuffer(Checks& check, DWORD bytes) : check(check), ring_(bytes), pending_(bytes, false) {}

  // The device plays `bytes` bytes from the cursor (nothing before Play or after Stop).
  void advance(DWORD bytes) {
    if (!playing_) return;
    for (DWORD i = 0; i < bytes; ++i) {
      heard_.push_back(ring_[cursor_]);
      pending_[cursor_] = false;
      cursor_ = (cursor_ + 1) % ring_.size();
    }
  }
  const std::vector<uint8_t>& heard() const { return heard_; }
  int splitLocks() const { return splitLocks_; }
  int references() const { return references_; }
  bool stopped() const { return !playing_; }

  STDMETHOD(QueryInterface)(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++references_; }
  STDMETHOD_(ULONG, Release)() override { return --references_; }
  STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD write) override {
    if (play != nullptr) *play = cursor_;
    if (write != nullptr) *write = (cursor_ + 4 * 441) % ring_.size();  // 10 ms ahead
    return DS_OK;
  }
  STDMETHOD(Lock)
  (DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD size1, LPVOID* region2, LPDWORD size2,
   DWORD flags) override {
    const DWORD size = static_cast<DWORD>(ring_.size());
    if (locked_ || flags != 0 || offset >= size || bytes == 0 || bytes > size || offset % 4 != 0 ||
        bytes % 4 != 0) {
      check(false, "Lock(" + std::to_string(offset) + ", " + std::to_string(bytes) + ") invalid");
      return DSERR_INVALIDPARAM;
    }
    const DWORD first = std::min(bytes, size - offset);
    if (first < bytes && (region2 == nullptr || size2 == nullptr)) return DSERR_INVALIDPARAM;
    // The whole-ring fill before playing starts anywhere; after that each top-up continues the
    // last.
    if (playing_ && bytes < size)
      check(offset == nextWrite_, "Lock at " + std::to_string(offset) +
                                      ", the last write ended at " + std::to_string(nextWrite_));
    for (DWORD i = 0; i < bytes; ++i)
      if (pending_[(offset + i) % size]) {
        check(false, "Lock over unplayed byte " + std::to_string((offset + i) % size));
        break;
      }
    *region1 = ring_.data() + offset;
    *size1 = first;
    if (region2 != nullptr) *region2 = first < bytes ? ring_.data() : nullptr;
    if (size2 != nullptr) *size2 = bytes - first;
    if (first < bytes) ++splitLocks_;
    locked_ = true;
    lockOffset_ = offset;
    lockBytes_ = bytes;
    return DS_OK;
  }
  STDMETHOD(Unlock)(LPVOID region1, DWORD size1, LPVOID region2, DWORD size2) override {
    const DWORD size = static_cast<DWORD>(ring_.size());
    const DWORD first = std::min(lockBytes_, size - lockOffset_);
    check(locked_ && region1 == ring_.data() + lockOffset_ && size1 == first &&
              size2 == lockBytes_ - first && (size2 == 0 || region2 == ring_.data()),
          "Unlock does not hand back the locked regions");
    for (DWORD i = 0; i < size1 + size2; ++i) pending_[(lockOffset_ + i) % size] = playing_;
    nextWrite_ = (lockOffset_ + size1 + size2) % size;
    locked_ = false;
    return DS_OK;
  }
  STDMETHOD(Play)(DWORD reserved, DWORD priority, DWORD flags) override {
    check(reserved == 0 && priority == 0 && flags == DSBPLAY_LOOPING, "Play without looping");
    playing_ = true;
    nextWrite_ = cursor_;
    return DS_OK;
  }
  STDMETHOD(SetCurrentPosition)(DWORD position) override {
    cursor_ = (position - position % 4) % ring_.size();
    return DS_OK;
  }
  STDMETHOD(Stop)() override {
    playing_ = false;
    return DS_OK;
  }
  // Not used by the player: a call is a fault.
  STDMETHOD(GetCaps)(LPDSBCAPS) override { return unexpected("GetCaps"); }
  STDMETHOD(GetFormat)(LPWAVEFORMATEX, DWORD, LPDWORD) override { return unexpected("GetFormat"); }
  STDMETHOD(GetVolume)(LPLONG) override { return unexpected("GetVolume"); }
  STDMETHOD(GetPan)(LPLONG) override { return unexpected("GetPan"); }
  STDMETHOD(GetFrequency)(LPDWORD) override { return unexpected("GetFrequency"); }
  STDMETHOD(GetStatus)(LPDWORD) override { return unexpected("GetStatus"); }
  STDMETHOD(Initialize)(LPDIRECTSOUND, LPCDSBUFFERDESC) override {
    return unexpected("Initialize");
  }
  STDMETHOD(SetFormat)(LPCWAVEFORMATEX) override { return unexpected("SetFormat"); }
  STDMETHOD(SetVolume)(LONG) override { return unexpected("SetVolume"); }
  STDMETHOD(SetPan)(LONG) override { return unexpected("SetPan"); }
  STDMETHOD(SetFrequency)(DWORD) override { return unexpected("SetFrequency"); }
  STDMETHOD(Restore)() override { return unexpected("Restore"); }

 private:
  HRESULT unexpected(const char* method) {
    check(false, std::string("unexpected IDirectSoundBuffer::") + method);
    return DSERR_UNSUPPORTED;
  }

  Checks& check;
  std::vector<uint8_t> ring_;
  std::vector<bool> pending_;
  std::vector<uint8_t> heard_;
  DWORD cursor_ = 0;
  DWORD nextWrite_ = 0;
  bool playing_ = false;
  bool locked_ = false;
  DWORD lockOffset_ = 0;
  DWORD lockBytes_ = 0;
  int splitLocks_ = 0;
  int references_ = 0;
};

// Creates one ScriptedBuffer, checking the description the player asks for.
class ScriptedDirectSound : public IDirectSound {
 public:
  explicit ScriptedDirectSound(Checks& check) : check(check) {}
  ScriptedBuffer* buffer() const { return buffer_.get(); }
  int references() const { return references_; }

  STDMETHOD(QueryInterface)(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++references_; }
  STDMETHOD_(ULONG, Release)() override { return --references_; }
  STDMETHOD(CreateSoundBuffer)
  (LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER out, IUnknown* outer) override {
    const WAVEFORMATEX* f = desc->lpwfxFormat;
    check(desc->dwSize == sizeof(DSBUFFERDESC1) && outer == nullptr &&
              desc->dwFlags == (DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS) &&
              desc->dwBufferBytes == DEVICE_BUFFER_BYTES && f != nullptr && f->wFormatTag == 1 &&
              f->nChannels == 2 && f->nSamplesPerSec == SAMPLE_RATE &&
              f->nAvgBytesPerSec == SAMPLE_RATE * FRAME_BYTES && f->nBlockAlign == FRAME_BYTES &&
              f->wBitsPerSample == 16,
          "CreateSoundBuffer: not the player's looping 16-bit stereo ring");
    buffer_ = std::make_unique<ScriptedBuffer>(check, desc->dwBufferBytes);
    buffer_->AddRef();
    *out = buffer_.get();
    return DS_OK;
  }
  STDMETHOD(SetCooperativeLevel)(HWND, DWORD level) override {
    check(level == DSSCL_PRIORITY, "cooperative level is not DSSCL_PRIORITY");
    return DS_OK;
  }
  STDMETHOD(GetCaps)(LPDSCAPS) override { return unexpected("GetCaps"); }
  STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override {
    return unexpected("DuplicateSoundBuffer");
  }
  STDMETHOD(Compact)() override { return unexpected("Compact"); }
  STDMETHOD(GetSpeakerConfig)(LPDWORD) override { return unexpected("GetSpeakerConfig"); }
  STDMETHOD(SetSpeakerConfig)(DWORD) override { return unexpected("SetSpeakerConfig"); }
  STDMETHOD(Initialize)(LPCGUID) override { return unexpected("Initialize"); }

 private:
  HRESULT unexpected(const char* method) {
    check(false, std::string("unexpected IDirectSound::") + method);
    return DSERR_UNSUPPORTED;
  }

  Checks& check;
  std::unique_ptr<ScriptedBuffer> buffer_;
  int references_ = 1;  // the reference DirectSoundCreate would hand over
};

// A render store whose every frame names its own index (never all zero, unlike silence), with as
// many Blocks rendered as the script says.
class NumberedRender : public RenderSource {
 public:
  explicit NumberedRender(int32_t frames) : store_(2 * static_cast<size_t>(frames)) {
    for (int32_t f = 0; f < frames; ++f) {
      store_[2 * f] = static_cast<float>((f & 0x3FFF) + 1);
      store_[2 * f + 1] = static_cast<float>(-((f >> 14) + 1));
    }
  }
  int32_t blocksRendered() const override { return blocks; }
  const float* renderStore() const override { return store_.data(); }
  int32_t blocks = 0;

 private:
  std::vector<float> store_;
};

// The frame number of 4 heard bytes, or -1 for silence.
int32_t frameNumber(const uint8_t* p) {
  const int left = static_cast<int16_t>(p[0] | (p[1] << 8));
  const int right = static_cast<int16_t>(p[2] | (p[3] << 8));
  if (left == 0 && right == 0) return -1;
  return (left - 1) | ((-right - 1) << 14);
}

// One script: how far the cursor moves in each 50 ms pass, and how many frames are rendered by
// then. `pass` counts from 0; the song is SONG seconds long.
struct Script {
  const char* name;
  DWORD (*cursorMove)(int pass);
  int32_t (*framesRendered)(int pass);
  bool expectSplitLock;  // the cursor wraps inside a top-up's range
  bool expectGaps;       // rendering falls behind: silence between song frames
};

constexpr int32_t SONG = 3 * SAMPLE_RATE;
constexpr DWORD PER_PASS = SAMPLE_RATE * FRAME_BYTES / 20;  // 50 ms: 8,820 bytes

const Script SCRIPTS[] = {
    // 8,820 bytes divide the ring exactly, so each top-up ends at its end: no wrap inside a lock.
    {"steady 50 ms passes", [](int) { return PER_PASS; }, [](int) { return SONG; }, false, false},
    // 40 and 60 ms passes in turn: the cursor lands anywhere, and some top-ups wrap.
    {"uneven passes, wrapping", [](int p) { return p % 2 ? PER_PASS * 6 / 5 : PER_PASS * 4 / 5; },
     [](int) { return SONG; }, true, false},
    // The device stops for 1.5 s (under the stall limit), then catches up 100 ms per pass.
    {"a stall, then catching up",
     [](int p) {
       return p >= 10 && p < 40 ? DWORD{0} : p >= 40 && p < 50 ? PER_PASS + 4000 : PER_PASS;
     },
     [](int) { return SONG; }, true, false},
    // Rendering keeps a pass ahead for a second, then stops for half a second, then completes.
    {"rendering falls behind", [](int p) { return PER_PASS + (p % 3) * 4 * 37; },
     [](int p) { return p < 20   ? (p + 2) * SAMPLE_RATE / 20
                        : p < 30 ? SAMPLE_RATE
                                 : SONG; }, true,
     true},
};

void runScript(const Script& script, Checks& check) {
  NumberedRender render(SONG);
  ScriptedDirectSound device(check);
  ScriptedBuffer* buffer = nullptr;
  {
    AudioStream stream(render, SONG, 0);
    const Status opened = stream.openDevice([&] { return wrapDirectSound(&device); });
    check(opened.ok(), "openDevice: " + opened.toString());
    if (!opened.ok()) return;
    buffer = device.buffer();
    stream.startPlayback();
    stream.beginStreaming();

    // The bytes heard after the last song frame when the stream first calls itself played out.
    int64_t heardWhenPlayedOut = -1;
    int64_t nowMs = 0;
    for (int pass = 0; pass < 1000 && !stream.playedOut() && !stream.stalled(); ++pass) {
      buffer->advance(script.cursorMove(pass));
      render.blocks =
          (std::min(SONG, script.framesRendered(pass)) + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
      nowMs += TOP_UP_PAUSE_MS;
      stream.topUpAt(nowMs);
      if (stream.playedOut()) heardWhenPlayedOut = static_cast<int64_t>(buffer->heard().size());
    }
    check(stream.playedOut() && !stream.stalled(), "the stream did not play out");
    check(stream.overruns() == 0, "the stream resynchronised");

    // Every song frame played, each once, in order; silence only before, after and (when
    // rendering lags) between; the last heard frame is not followed by the end before the
    // device's latency allowance has passed too.
    const std::vector<uint8_t>& heard = buffer->heard();
    int32_t next = 0;
    size_t lastSongByte = 0;
    bool gap = false;
    for (size_t i = 0; i + FRAME_BYTES <= heard.size(); i += FRAME_BYTES) {
      const int32_t f = frameNumber(&heard[i]);
      if (f < 0) {
        gap = gap || (next > 0 && next < SONG);
        continue;
      }
      if (f != next) {
        check(false, "heard song frame " + std::to_string(f) + " where " + std::to_string(next) +
                         " was due");
        break;
      }
      ++next;
      lastSongByte = i + FRAME_BYTES;
    }
    check(next == SONG,
          "heard " + std::to_string(next) + " of " + std::to_string(SONG) + " song frames");
    check(gap == script.expectGaps,
          gap ? "silence between song frames" : "no gap where rendering lagged");
    check(heardWhenPlayedOut >= static_cast<int64_t>(lastSongByte) &&
              heardWhenPlayedOut - static_cast<int64_t>(lastSongByte) >= 17640,
          "played out before the last frame and the mixer's 100 ms had passed the cursor");
    check((buffer->splitLocks() > 0) == script.expectSplitLock,
          script.expectSplitLock ? "no top-up wrapped at the ring's end" : "a top-up wrapped");
  }
  // The stream's end stops the buffer and releases both objects.
  check(buffer->stopped() && buffer->references() == 0 && device.references() == 0,
        "buffer or device not stopped and released");
}

// No frame is played before it is rendered: with rendering far behind playback, the song frames
// heard by each pass never pass what was rendered when it wrote.
void runRenderingGate(Checks& check) {
  NumberedRender render(SONG);
  ScriptedDirectSound device(check);
  AudioStream stream(render, SONG, 0);
  const Status opened = stream.openDevice([&] { return wrapDirectSound(&device); });
  check(opened.ok(), "openDevice: " + opened.toString());
  ScriptedBuffer* buffer = device.buffer();
  stream.startPlayback();
  stream.beginStreaming();
  int32_t rendered = 0;
  size_t checkedBytes = 0;
  for (int pass = 0; pass < 200 && !stream.playedOut(); ++pass) {
    buffer->advance(PER_PASS);
    // Whatever the device has heard so far was written by earlier passes, with at most `rendered`.
    for (; checkedBytes + FRAME_BYTES <= buffer->heard().size(); checkedBytes += FRAME_BYTES) {
      const int32_t f = frameNumber(&buffer->heard()[checkedBytes]);
      if (f >= rendered) {
        check(false, "frame " + std::to_string(f) + " played, only " + std::to_string(rendered) +
                         " rendered");
        return;
      }
    }
    rendered = std::min(SONG, rendered + BLOCK_FRAMES * 7);  // 1,050 frames per 2,205 played
    render.blocks = rendered / BLOCK_FRAMES;
    stream.topUpAt(50 * (pass + 1));
  }
}

}  // namespace
}  // namespace corv

int main() {
  corv::setEngineRounding();
  int failed = 0;
  auto report = [&](const char* name, const corv::Checks& check) {
    std::printf("%s: %s\n", name, check.failures.empty() ? "ok" : "FAILED");
    for (const std::string& f : check.failures) std::printf("  %s\n", f.c_str());
    failed += check.failures.empty() ? 0 : 1;
  };
  for (const corv::Script& script : corv::SCRIPTS) {
    corv::Checks check;
    corv::runScript(script, check);
    report(script.name, check);
  }
  corv::Checks check;
  corv::runRenderingGate(check);
  report("no frame played before it is rendered", check);
  return failed == 0 ? 0 : 1;
}

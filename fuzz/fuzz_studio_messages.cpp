// libFuzzer target: any text as a message from the studio's page. The handler must answer every
// input without crashing; a message it refuses must reach no action, one it carries out must
// reach exactly one and get no reply, and every reply must be a JSON error object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "tools/studio/message_handler.h"

namespace {

class CountingActions final : public corv::studio::StudioActions {
 public:
  int calls = 0;
  corv::Status startAudio(int64_t rate) override { return note(rate == 44100); }
  corv::Status played(int64_t frame) override {
    return note(frame >= 0 && frame <= 9007199254740991);
  }
  corv::Status play(const corv::studio::PlayRequest& r) override {
    return note(rowInRange(r.from) && (!r.to || rowInRange(*r.to)));
  }
  corv::Status stop() override { return note(true); }
  corv::Status noteOn(int track, int n, int velocity, int voice) override {
    return note(track >= 0 && track < 32 && n >= 1 && n <= 96 && velocity >= 1 && velocity <= 127 &&
                voice >= -1 && voice < 16);
  }
  corv::Status noteOff(int track, int n) override {
    return note(track >= 0 && track < 32 && n >= 1 && n <= 96);
  }
  corv::Status setParamLive(int track, int module, int param, int64_t raw) override {
    return note(track >= 0 && track < 32 && module >= 0 && module < 256 && param >= 0 &&
                param < 256 && raw >= 0 && raw <= 2147483647);
  }
  corv::Status document(corv::studio::DocumentRequest request) override {
    bool inRange = true;
    if (auto* cells = std::get_if<corv::studio::request::SetCells>(&request)) {
      for (const corv::studio::CellWrite& c : cells->cells) {
        inRange = inRange && c.track >= 0 && c.track < 32 && c.row >= 0 && c.row < 255 &&
                  c.column >= 0 && c.column < 16 && c.value >= -1 && c.value <= 65535;
      }
    }
    if (auto* e = std::get_if<corv::studio::request::TextEdit>(&request)) {
      inRange = e->revision >= 1 && e->from >= 0 && e->to >= 0;
    }
    if (auto* v = std::get_if<corv::studio::request::SetVolume>(&request)) {
      inRange = v->track >= 0 && v->track < 32 && v->volume >= 0 && v->volume <= 255;
    }
    return note(inRange);
  }
  corv::Status liveVolume(int track, int volume) override {
    return note(track >= 0 && track < 32 && volume >= 0 && volume <= 255);
  }
  corv::Status scopeTrack(int track) override { return note(track >= -1 && track < 32); }

 private:
  static bool rowInRange(const corv::studio::RowRef& r) {
    return r.position >= 0 && r.position < 99 && r.row >= 0 && r.row < 255;
  }
  corv::Status note(bool inRange) {
    if (!inRange) std::abort();  // validation let a value out of its range through
    ++calls;
    return corv::Status();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CountingActions actions;
  corv::studio::MessageHandler handler(actions);
  const std::optional<std::string> reply =
      handler.handle(std::string_view(reinterpret_cast<const char*>(data), size));
  if (reply) {
    if (actions.calls != 0) std::abort();  // refused, yet acted on
    const nlohmann::json r = nlohmann::json::parse(*reply, nullptr, false);
    if (!r.is_object() || r.value("type", "") != "error" || !r.contains("message")) std::abort();
  } else if (actions.calls != 1) {
    std::abort();  // carried out, but not exactly once
  }
  return 0;
}

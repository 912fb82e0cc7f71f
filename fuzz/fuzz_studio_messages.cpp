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
  corv::Status play() override { return note(true); }
  corv::Status stop() override { return note(true); }

 private:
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

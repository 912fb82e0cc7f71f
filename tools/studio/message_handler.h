// The studio's message handler: one text message from the page in, at most one reply out. The
// message is parsed and checked against the protocol table (protocol.h) before anything acts on
// it; a message that is refused, or whose action fails, gets an error reply naming what is wrong
// and has changed nothing. No sockets: the server hands it text, tests and the fuzzer too.
// Threading: handle() may be called from any thread; the actions lock what they share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/base/status.h"
#include "tools/studio/studio_actions.h"

namespace corv::studio {

class MessageHandler {
 public:
  explicit MessageHandler(StudioActions& actions) : actions_(actions) {}

  // The reply to send back (an error), or nothing when the message was carried out.
  std::optional<std::string> handle(std::string_view text);

 private:
  StudioActions& actions_;
};

// {"type":"error","message":...} with the refused message's type and id when it had them.
std::string errorReply(const Status& error, std::string_view type = {},
                       const long long* id = nullptr);

}  // namespace corv::studio

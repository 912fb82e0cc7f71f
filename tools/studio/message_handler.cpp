/*
 * Turns one page message into at most one reply. parseMessage checks it against the protocol
 * table, and the matched spec's action then runs on the shared StudioActions. Only a refusal or a
 * failed action produces text, which errorReply builds with the message's type and id.
 */
#include "tools/studio/message_handler.h"

#include <nlohmann/json.hpp>

#include "tools/studio/protocol.h"

namespace corv::studio {

std::string errorReply(const Status& error, std::string_view type, const long long* id) {
  nlohmann::json reply = {{"type", "error"}, {"message", error.message()}};
  if (!type.empty()) reply["inReplyTo"] = type;
  if (id != nullptr) reply["id"] = *id;
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> MessageHandler::handle(std::string_view text) {
  Result<ParsedMessage> parsed = parseMessage(text);
  if (!parsed) return errorReply(parsed.status());
  const nlohmann::json& m = parsed->json;
  // The 0 only gives the variable a value; the reply carries the id only when the message had an
  // "id" field.
  const long long id = m.contains("id") ? m["id"].get<long long>() : 0;
  Status done;
  try {
    actions_.received(parsed->spec->type,
                      m.contains("id") ? std::optional<int64_t>(id) : std::nullopt);
    done = parsed->spec->action(actions_, m);
  } catch (const std::exception& e) {
    // An action must not throw; if one does, the page still gets an answer.
    done = Status::invalid(std::string("internal error: ") + e.what());
  }
  if (done.ok()) return std::nullopt;
  return errorReply(done, parsed->spec->type, m.contains("id") ? &id : nullptr);
}

}  // namespace corv::studio

// The studio's messages from the page: one table says, for each message type, its fields (type,
// range, length, required or not), what it means and what it does. Validation, the dispatch and
// docs/studio-protocol.md (studioProtocolMarkdown) are all driven by that table, so they cannot
// disagree. A message is a JSON object with a string "type"; anything the table does not allow
// (an unknown type or field, a wrong type, a value out of range, a duplicate key, a message too
// large or nested too deep) is refused with a message that names the field.
// Plain functions over immutable data: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/status.h"

namespace corv::studio {

class StudioActions;

// Text messages longer than this are refused before they are parsed (room for a whole song's
// text; each string field has its own, smaller limit).
constexpr size_t MAX_MESSAGE_BYTES = 1024 * 1024;
// Objects and arrays nested deeper than this are refused before they are parsed.
constexpr int MAX_MESSAGE_DEPTH = 4;
// The most cells one set-cells message writes (a paste of a whole pattern of every track).
constexpr size_t MAX_CELLS = 65536;
// The largest integer a page can send exactly (JavaScript's Number.MAX_SAFE_INTEGER).
constexpr int64_t MAX_SAFE_INTEGER = 9007199254740991;

// Object: a JSON object of the `members` fields. Tuples: a JSON array of at most `maxItems`
// arrays, each of exactly one integer per member, in the members' order.
enum class FieldType { Integer, Boolean, String, Choice, Object, Tuples };

struct FieldSpec {
  std::string_view name;
  FieldType type;
  bool required;
  int64_t min = 0;  // Integer: the inclusive range
  int64_t max = 0;
  size_t maxBytes = 0;                          // String: longest value in UTF-8 bytes
  std::span<const std::string_view> choices{};  // Choice: the allowed strings
  std::string_view meaning{};
  std::span<const FieldSpec> members{};  // Object, Tuples
  size_t maxItems = 0;                   // Tuples
};

// Carries out a validated message: every field the table requires is present and in range.
// A Status error is sent back to the page as an error reply.
using MessageAction = Status (*)(StudioActions& actions, const nlohmann::json& message);

struct MessageSpec {
  std::string_view type;
  std::span<const FieldSpec> fields;
  std::string_view meaning;
  MessageAction action;
};

// Every message type the page may send, and the fields every message may carry.
std::span<const MessageSpec> pageMessages();
std::span<const FieldSpec> commonFields();

// The message's spec, after checking the whole message against it.
Result<const MessageSpec*> validateMessage(const nlohmann::json& message);

// Parses one text message with the size, depth and duplicate-key limits, then validates it.
struct ParsedMessage {
  nlohmann::json json;
  const MessageSpec* spec = nullptr;
};
Result<ParsedMessage> parseMessage(std::string_view text);

// The tables of docs/studio-protocol.md, generated from pageMessages().
std::string studioProtocolMarkdown();

}  // namespace corv::studio

#include "tools/studio/protocol.h"

#include <algorithm>
#include <array>
#include <vector>

#include "tools/studio/studio_actions.h"

namespace corv::studio {
namespace {

using nlohmann::json;

// ---- The table: every message the page may send ----------------------------------------------

constexpr FieldSpec COMMON_FIELDS[] = {
    {"type", FieldType::String, true, 0, 0, 32, {}, "the message type (the tables below)"},
    {"id",
     FieldType::Integer,
     false,
     0,
     2147483647,
     0,
     {},
     "any number the page chooses; an error reply to this message carries it back"},
};

constexpr FieldSpec AUDIO_START_FIELDS[] = {
    {"sampleRate",
     FieldType::Integer,
     true,
     44100,
     44100,
     0,
     {},
     "the AudioContext's rate; the studio streams 44,100 Hz only"},
};

constexpr FieldSpec PLAYED_FIELDS[] = {
    {"frame",
     FieldType::Integer,
     true,
     0,
     MAX_SAFE_INTEGER,
     0,
     {},
     "stream frames the worklet has output so far (never fewer than last reported, never more "
     "than were sent)"},
};

constexpr MessageSpec MESSAGES[] = {
    {"audio-start", AUDIO_START_FIELDS,
     "The page's AudioWorklet is ready: stream the audio to it from stream frame 0 (once per "
     "connection; refused when the studio plays on the sound device)",
     [](StudioActions& a, const json& m) { return a.startAudio(m["sampleRate"].get<int64_t>()); }},
    {"played", PLAYED_FIELDS,
     "How far the worklet has played: the studio keeps a small lead of rendered audio beyond it",
     [](StudioActions& a, const json& m) { return a.played(m["frame"].get<int64_t>()); }},
    {"play",
     {},
     "Play the song from its start (from the start again when it plays)",
     [](StudioActions& a, const json&) { return a.play(); }},
    {"stop",
     {},
     "Stop playing; the stream goes on with silence",
     [](StudioActions& a, const json&) { return a.stop(); }},
};

// ---- Validation -------------------------------------------------------------------------------

// A value as the error message shows it: JSON, cut short.
std::string shown(const json& value) {
  std::string s = value.dump(-1, ' ', true, json::error_handler_t::replace);
  if (s.size() > 40) s = s.substr(0, 37) + "...";
  return s;
}

// A name from the page as the error message shows it: printable ASCII, cut short.
std::string shownName(std::string_view name) {
  std::string s;
  for (char c : name.substr(0, 40)) s += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (name.size() > 40) s += "...";
  return s;
}

const char* typeName(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  return "an object";
}

Status checkField(std::string_view type, const FieldSpec& f, const json& v) {
  const std::string where = std::string(type) + ": field '" + std::string(f.name) + "' ";
  switch (f.type) {
    case FieldType::Integer: {
      const std::string range =
          "an integer from " + std::to_string(f.min) + " to " + std::to_string(f.max);
      if (!v.is_number_integer())
        return Status::invalid(where + "must be " + range + ", not " + shown(v));
      bool inRange = false;
      if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        inRange = f.max >= 0 && u <= static_cast<uint64_t>(f.max) &&
                  (f.min <= 0 || u >= static_cast<uint64_t>(f.min));
      } else {
        const int64_t i = v.get<int64_t>();
        inRange = i >= f.min && i <= f.max;
      }
      if (!inRange) return Status::invalid(where + "must be " + range + ", not " + shown(v));
      return Status();
    }
    case FieldType::Boolean:
      if (!v.is_boolean()) return Status::invalid(where + "must be true or false, not " + shown(v));
      return Status();
    case FieldType::String:
      if (!v.is_string()) return Status::invalid(where + "must be a string, not " + typeName(v));
      if (v.get_ref<const std::string&>().size() > f.maxBytes) {
        return Status::invalid(where + "is longer than " + std::to_string(f.maxBytes) + " bytes");
      }
      return Status();
    case FieldType::Choice: {
      std::string allowed;
      for (std::string_view c : f.choices)
        allowed += (allowed.empty() ? "" : ", ") + std::string(c);
      if (!v.is_string() || std::find(f.choices.begin(), f.choices.end(),
                                      v.get_ref<const std::string&>()) == f.choices.end()) {
        return Status::invalid(where + "must be one of " + allowed + ", not " + shown(v));
      }
      return Status();
    }
  }
  return Status::invalid(where + "has no type");
}

const FieldSpec* findField(std::span<const FieldSpec> fields, std::string_view name) {
  for (const FieldSpec& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The deepest nesting of objects and arrays in JSON text (strings skipped), stopping early once
// past `limit`; refused before parsing so that no input can exhaust the parser's memory.
int nestingDepth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::span<const MessageSpec> pageMessages() { return MESSAGES; }
std::span<const FieldSpec> commonFields() { return COMMON_FIELDS; }

Result<const MessageSpec*> validateMessage(const json& message) {
  if (!message.is_object()) {
    return Status::invalid(std::string("a message must be a JSON object, not ") +
                           typeName(message));
  }
  const auto typeIt = message.find("type");
  if (typeIt == message.end()) return Status::invalid("a message needs a \"type\"");
  if (!typeIt->is_string()) return Status::invalid("\"type\" must be a string");
  const std::string& type = typeIt->get_ref<const std::string&>();
  const MessageSpec* spec = nullptr;
  for (const MessageSpec& m : MESSAGES) {
    if (m.type == type) spec = &m;
  }
  if (spec == nullptr) return Status::invalid("unknown message type '" + shownName(type) + "'");

  for (const auto& [name, value] : message.items()) {
    const FieldSpec* f = findField(COMMON_FIELDS, name);
    if (f == nullptr) f = findField(spec->fields, name);
    if (f == nullptr) {
      return Status::invalid(type + ": unknown field '" + shownName(name) + "'");
    }
    if (Status s = checkField(type, *f, value); !s.ok()) return s;
  }
  for (const FieldSpec& f : spec->fields) {
    if (f.required && !message.contains(f.name)) {
      return Status::invalid(type + ": field '" + std::string(f.name) + "' is required");
    }
  }
  return spec;
}

Result<ParsedMessage> parseMessage(std::string_view text) {
  if (text.size() > MAX_MESSAGE_BYTES) {
    return Status::invalid("a message of " + std::to_string(text.size()) +
                           " bytes is longer than " + std::to_string(MAX_MESSAGE_BYTES));
  }
  if (nestingDepth(text, MAX_MESSAGE_DEPTH) > MAX_MESSAGE_DEPTH) {
    return Status::invalid("a message nested deeper than " + std::to_string(MAX_MESSAGE_DEPTH) +
                           " levels");
  }
  // The parser keeps the last of two equal keys; a message that says one thing twice is refused.
  std::vector<std::vector<std::string>> keys;
  std::string duplicate;
  const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == json::parse_event_t::object_end && !keys.empty()) {
      keys.pop_back();
    } else if (event == json::parse_event_t::key && !keys.empty()) {
      const std::string& k = parsed.get_ref<const std::string&>();
      if (std::find(keys.back().begin(), keys.back().end(), k) != keys.back().end()) {
        if (duplicate.empty()) duplicate = k;
      } else {
        keys.back().push_back(k);
      }
    }
    return true;
  };
  ParsedMessage out;
  out.json = json::parse(text.begin(), text.end(), noteKeys, /*allow_exceptions=*/false);
  if (out.json.is_discarded()) return Status::invalid("a message that is not valid JSON");
  if (!duplicate.empty()) {
    return Status::invalid("the key '" + shownName(duplicate) + "' appears twice");
  }
  Result<const MessageSpec*> spec = validateMessage(out.json);
  if (!spec) return spec.status();
  out.spec = *spec;
  return out;
}

namespace {

std::string fieldRow(const FieldSpec& f) {
  std::string type, range;
  switch (f.type) {
    case FieldType::Integer:
      type = "integer";
      range = f.min == f.max ? std::to_string(f.min)
                             : std::to_string(f.min) + " .. " + std::to_string(f.max);
      break;
    case FieldType::Boolean:
      type = "boolean";
      break;
    case FieldType::String:
      type = "string";
      range = "at most " + std::to_string(f.maxBytes) + " bytes";
      break;
    case FieldType::Choice:
      type = "string";
      for (std::string_view c : f.choices) {
        range += (range.empty() ? "" : ", ") + std::string("`") + std::string(c) + "`";
      }
      break;
  }
  return "| `" + std::string(f.name) + "` | " + type + " | " + range + " | " +
         (f.required ? "yes" : "no") + " | " + std::string(f.meaning) + " |\n";
}

}  // namespace

std::string studioProtocolMarkdown() {
  std::string md;
  md += "Every message may carry:\n\n";
  md += "| field | type | range | required | meaning |\n|---|---|---|---|---|\n";
  for (const FieldSpec& f : COMMON_FIELDS) md += fieldRow(f);
  for (const MessageSpec& m : MESSAGES) {
    md += "\n### `" + std::string(m.type) + "`\n\n" + std::string(m.meaning) + ".\n";
    if (m.fields.empty()) {
      md += "\nNo other fields.\n";
      continue;
    }
    md += "\n| field | type | range | required | meaning |\n|---|---|---|---|---|\n";
    for (const FieldSpec& f : m.fields) md += fieldRow(f);
  }
  return md;
}

}  // namespace corv::studio

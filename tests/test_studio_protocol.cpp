// The studio's message layer and access guard: every message the page may send is carried out,
// and everything else (malformed, out of range, unknown, hostile) is refused with a reply naming
// what is wrong, before any action runs. The protocol document holds the generated tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/result_value.h"
#include "tools/studio/access_guard.h"
#include "tools/studio/message_handler.h"
#include "tools/studio/protocol.h"

namespace corv::studio {
namespace {

class RecordingActions final : public StudioActions {
 public:
  std::vector<std::string> calls;
  Status result;  // what every action answers
  Status startAudio(int64_t rate) override { return note("startAudio " + std::to_string(rate)); }
  Status played(int64_t frame) override { return note("played " + std::to_string(frame)); }
  Status play() override { return note("play"); }
  Status stop() override { return note("stop"); }

 private:
  Status note(std::string call) {
    calls.push_back(std::move(call));
    return result;
  }
};

struct MessageCase {
  const char* what;
  std::string text;
  const char* outcome;  // the action called, or a fragment of the error reply
  bool accepted;
};

TEST(StudioMessages, EachIsCarriedOutOrRefusedWithItsReasonAndNoEffect) {
  const std::string big =
      R"({"type":"play","id":1,"pad":")" + std::string(MAX_MESSAGE_BYTES, 'x') + "\"}";
  const MessageCase cases[] = {
      {"play", R"({"type":"play"})", "play", true},
      {"stop with an id", R"({"type":"stop","id":2147483647})", "stop", true},
      {"the largest frame", R"({"type":"played","frame":9007199254740991})",
       "played 9007199254740991", true},
      {"audio", R"({"type":"audio-start","sampleRate":44100})", "startAudio 44100", true},
      {"not JSON", R"({"type":"play")", "not valid JSON", false},
      {"invalid UTF-8", "{\"type\":\"pl\xff\"}", "not valid JSON", false},
      {"an array", "[1,2]", "must be a JSON object, not an array", false},
      {"a string", "\"play\"", "must be a JSON object, not a string", false},
      {"no type", R"({"frame":1})", "needs a \"type\"", false},
      {"a type that is not a string", R"({"type":3})", "\"type\" must be a string", false},
      {"an unknown type", R"({"type":"erase"})", "unknown message type 'erase'", false},
      {"an unknown field", R"({"type":"play","from":3})", "play: unknown field 'from'", false},
      {"a control byte in a field name", "{\"type\":\"play\",\"a\\u0001b\":1}",
       "unknown field 'a?b'", false},
      {"a required field missing", R"({"type":"played"})", "played: field 'frame' is required",
       false},
      {"below the range", R"({"type":"played","frame":-1})",
       "field 'frame' must be an integer from 0 to 9007199254740991, not -1", false},
      {"past the range", R"({"type":"played","frame":9007199254740992})", "not 9007199254740992",
       false},
      {"past 64 bits", R"({"type":"played","frame":18446744073709551616})", "must be an integer",
       false},
      {"a fraction", R"({"type":"played","frame":1.5})", "not 1.5", false},
      {"a whole number written as a real", R"({"type":"played","frame":3.0})", "not 3.0", false},
      {"a number in a string", R"({"type":"played","frame":"12"})", "not \"12\"", false},
      {"null", R"({"type":"played","frame":null})", "not null", false},
      {"another sample rate", R"({"type":"audio-start","sampleRate":48000})",
       "from 44100 to 44100, not 48000", false},
      {"a negative id", R"({"type":"stop","id":-1})", "field 'id' must be an integer", false},
      {"a key twice", R"({"type":"stop","type":"play"})", "the key 'type' appears twice", false},
      {"a key twice deeper", R"({"type":"stop","x":{"a":1,"a":2}})", "appears twice", false},
      {"an object for a number", R"({"type":"played","frame":{"n":1}})", "not {\"n\":1}", false},
      {"deep nesting", std::string(5, '[') + std::string(5, ']'), "nested deeper than 4", false},
      {"deep nesting in a string is fine until parsed", R"({"type":"erase","s":"[[[[[[[[[[[["})",
       "unknown message type", false},
      {"too long", big, "longer than 1048576", false},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingActions actions;
    MessageHandler handler(actions);
    const std::optional<std::string> reply = handler.handle(c.text);
    if (c.accepted) {
      EXPECT_FALSE(reply.has_value()) << *reply;
      EXPECT_EQ(actions.calls, std::vector<std::string>{c.outcome});
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(actions.calls.empty()) << "a refused message reached an action";
    const nlohmann::json r = nlohmann::json::parse(*reply);
    EXPECT_EQ(r["type"], "error");
    EXPECT_NE(r["message"].get<std::string>().find(c.outcome), std::string::npos) << r["message"];
  }
}

TEST(StudioMessages, AnActionsRefusalIsRepliedWithTheMessagesTypeAndId) {
  RecordingActions actions;
  actions.result = Status::invalid("no audio stream");
  MessageHandler handler(actions);
  const nlohmann::json r =
      nlohmann::json::parse(*handler.handle(R"({"type":"played","frame":5,"id":9})"));
  EXPECT_EQ(
      r,
      (nlohmann::json{
          {"type", "error"}, {"message", "no audio stream"}, {"inReplyTo", "played"}, {"id", 9}}));
}

TEST(StudioMessages, EveryMessageTypeAndFieldIsListedOnce) {
  std::set<std::string_view> types;
  for (const MessageSpec& m : pageMessages()) {
    EXPECT_TRUE(types.insert(m.type).second) << m.type;
    EXPECT_NE(m.action, nullptr) << m.type;
    std::set<std::string_view> fields;
    for (const FieldSpec& f : commonFields()) fields.insert(f.name);
    for (const FieldSpec& f : m.fields)
      EXPECT_TRUE(fields.insert(f.name).second) << m.type << "." << f.name;
  }
}

TEST(StudioMessages, TheProtocolDocumentHoldsTheGeneratedTables) {
  const std::filesystem::path doc =
      std::filesystem::path(CORV_SOURCE_DIR) / "docs/studio-protocol.md";
  std::ifstream in(doc);
  ASSERT_TRUE(in) << doc;
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const std::string begin = "<!-- messages:begin";
  const std::string end = "<!-- messages:end -->";
  const size_t b = s.find(begin);
  ASSERT_NE(b, std::string::npos) << "no " << begin << " marker in " << doc;
  const size_t first = s.find('\n', b) + 1;
  const size_t e = s.find(end, first);
  ASSERT_NE(e, std::string::npos) << "no " << end << " marker in " << doc;
  EXPECT_EQ(s.substr(first, e - first), studioProtocolMarkdown() + "\n")
      << "docs/studio-protocol.md is out of date: paste `songtool studio --protocol` between the "
         "markers";
}

struct AccessCase {
  const char* what;
  RequestFacts request;
  const char* refusal;  // nullptr: allowed
};

TEST(StudioAccess, OnlyTheTokenAtTheStudiosOwnHostAndOriginIsLetIn) {
  const std::string token(64, 'a');
  const std::string q = "token=" + token;
  const std::string other = "token=" + std::string(63, 'a') + "b";
  const std::string shorter = "token=" + std::string(63, 'a');
  const std::string twice = q + "&" + q;
  const std::string after = "v=1&" + q;
  auto get = [](std::string_view query, std::optional<std::string_view> host,
                std::optional<std::string_view> origin = std::nullopt, bool ws = false) {
    return RequestFacts{"GET", query, host, origin, ws};
  };
  const AccessCase cases[] = {
      {"the page", get(q, "127.0.0.1:8000"), nullptr},
      {"by localhost", get(q, "localhost:8000"), nullptr},
      {"host names ignore case", get(q, "LocalHost:8000"), nullptr},
      {"another parameter first", get(after, "127.0.0.1:8000"), nullptr},
      {"its WebSocket", get(q, "127.0.0.1:8000", "http://127.0.0.1:8000", true), nullptr},
      {"HEAD", RequestFacts{"HEAD", q, "127.0.0.1:8000", std::nullopt, false}, nullptr},
      {"no token", get("", "127.0.0.1:8000"), "no token"},
      {"an empty token", get("token=", "127.0.0.1:8000"), "wrong token"},
      {"the last digit wrong", get(other, "127.0.0.1:8000"), "wrong token"},
      {"one digit short", get(shorter, "127.0.0.1:8000"), "wrong token"},
      {"two tokens", get(twice, "127.0.0.1:8000"), "more than one token"},
      {"no Host", get(q, std::nullopt), "no Host"},
      {"a foreign Host", get(q, "studio.example:8000"), "foreign Host"},
      {"another port", get(q, "127.0.0.1:8001"), "foreign Host"},
      {"no port", get(q, "127.0.0.1"), "foreign Host"},
      {"a Host that only starts right", get(q, "127.0.0.1:80000"), "foreign Host"},
      {"a foreign Origin", get(q, "127.0.0.1:8000", "http://studio.example"), "foreign Origin"},
      {"the null Origin", get(q, "127.0.0.1:8000", "null"), "foreign Origin"},
      {"an Origin of another port", get(q, "127.0.0.1:8000", "http://127.0.0.1:8001"),
       "foreign Origin"},
      {"https", get(q, "127.0.0.1:8000", "https://127.0.0.1:8000"), "foreign Origin"},
      {"an upgrade without Origin", get(q, "127.0.0.1:8000", std::nullopt, true), "without Origin"},
      {"POST", RequestFacts{"POST", q, "127.0.0.1:8000", std::nullopt, false}, "not served"},
  };
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> why = refusal(c.request, token, 8000);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(why.has_value()) << *why;
    } else {
      ASSERT_TRUE(why.has_value());
      EXPECT_NE(why->find(c.refusal), std::string::npos) << *why;
    }
  }
}

TEST(StudioAccess, TokensAreFreshAndLongEnough) {
  const std::string a = valueOrFail(makeAccessToken()), b = valueOrFail(makeAccessToken());
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(sameToken(a, a));
  EXPECT_FALSE(sameToken("", ""));  // no token is never the token
  EXPECT_FALSE(sameToken(a + "0", a));
}

}  // namespace
}  // namespace corv::studio

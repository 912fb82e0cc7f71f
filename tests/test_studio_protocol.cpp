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

// Formats a row reference as "position:row", so position 2, row 0 reads "2:0", the form the play
// and export outcomes below are written in.
std::string rowText(const RowRef& r) {
  return std::to_string(r.position) + ":" + std::to_string(r.row);
}

// Each request as one line of text, so that a case names what the action got.
std::string describe(const DocumentRequest& request) {
  // std::visit picks one branch per request alternative by its decayed type; the final else takes
  // every alternative not named above and reads what, from and to from it, so a new request type
  // that lacks those members stops this from compiling until it gets its own branch.
  return std::visit(
      [](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        // Each cell is appended as a bracketed quadruple in the order given; with no cells only
        // "set-cells 0" remains, which is what the "no cells" case expects.
        if constexpr (std::is_same_v<R, request::SetCells>) {
          std::string s = "set-cells " + std::to_string(r.position);
          for (const CellWrite& c : r.cells) {
            s += " [" + std::to_string(c.track) + " " + std::to_string(c.row) + " " +
                 std::to_string(c.column) + " " + std::to_string(c.value) + "]";
          }
          return s;
        } else if constexpr (std::is_same_v<R, request::InsertRow> ||
                             std::is_same_v<R, request::DeleteRow>) {
          // Insert and delete share one branch because they carry the same three fields; only the
          // leading word differs.
          return std::string(std::is_same_v<R, request::InsertRow> ? "insert-row "
                                                                   : "delete-row ") +
                 std::to_string(r.position) + " " + std::to_string(r.track) + " " +
                 std::to_string(r.row);
        } else if constexpr (std::is_same_v<R, request::SetRows>) {
          // An absent track prints as "-", so a length set for the whole position reads "set-rows
          // 1 - 16".
          return "set-rows " + std::to_string(r.position) + " " +
                 (r.track ? std::to_string(*r.track) : "-") + " " + std::to_string(r.rows);
        } else if constexpr (std::is_same_v<R, request::InsertPosition>) {
          return "insert-position " + std::to_string(r.position);
        } else if constexpr (std::is_same_v<R, request::DeletePosition>) {
          return "delete-position " + std::to_string(r.position);
        } else if constexpr (std::is_same_v<R, request::ClonePosition>) {
          return "clone-position " + std::to_string(r.position);
        } else if constexpr (std::is_same_v<R, request::MovePosition>) {
          return "move-position " + std::to_string(r.from) + " " + std::to_string(r.to);
        } else if constexpr (std::is_same_v<R, request::SetOrderEntry>) {
          // The pattern name is appended as received, so the track entry whose pattern is "-"
          // reads "set-order-entry 1 3 -".
          return "set-order-entry " + std::to_string(r.position) + " " +
                 (r.track ? std::to_string(*r.track) : "-") + " " + r.pattern;
        } else if constexpr (std::is_same_v<R, request::TextEdit>) {
          // The inserted text is appended as the handler decoded it, so the escaped é and
          // surrogate pair in the "typing outside the BMP" case must arrive as two- and four-byte
          // UTF-8 sequences.
          return "text-edit " + std::to_string(r.revision) + " " + std::to_string(r.from) + " " +
                 std::to_string(r.to) + " " + r.insert;
        } else if constexpr (std::is_same_v<R, request::Undo>) {
          return "undo";
        } else if constexpr (std::is_same_v<R, request::Redo>) {
          return "redo";
        } else if constexpr (std::is_same_v<R, request::Save>) {
          return "save";
        } else if constexpr (std::is_same_v<R, request::Recover>) {
          return std::string("recover ") + (r.accept ? "yes" : "no");
        } else if constexpr (std::is_same_v<R, request::ResolveConflict>) {
          return std::string("resolve ") + (r.keepMine ? "mine" : "theirs");
        } else if constexpr (std::is_same_v<R, request::SetVolume>) {
          return "volume " + std::to_string(r.track) + " " + std::to_string(r.volume);
        } else if constexpr (std::is_same_v<R, request::SetMix>) {
          // Indexed by the enum's integer value, so these names must keep the enum's order; the
          // track mask prints as an unsigned decimal, e.g. every track soloed gives "solo
          // 4294967295".
          static constexpr const char* WHICH[] = {"solo", "mute", "dry"};
          return std::string(WHICH[static_cast<int>(r.which)]) + " " + std::to_string(r.tracks);
        } else if constexpr (std::is_same_v<R, request::SetParam>) {
          return "set-param " + std::to_string(r.track) + " " + std::to_string(r.module) + " " +
                 std::to_string(r.param) + " " + std::to_string(r.raw);
        } else if constexpr (std::is_same_v<R, request::ResetParam> ||
                             std::is_same_v<R, request::RemoveAutomation>) {
          // Reset and remove-automation share a branch because both name just track, module and
          // parameter.
          return std::string(std::is_same_v<R, request::ResetParam> ? "reset-param "
                                                                    : "remove-automation ") +
                 std::to_string(r.track) + " " + std::to_string(r.module) + " " +
                 std::to_string(r.param);
        } else if constexpr (std::is_same_v<R, request::SetAutomation>) {
          return "set-automation " + std::to_string(r.track) + " " + std::to_string(r.module) +
                 " " + std::to_string(r.param) + " " + std::to_string(r.key) + " " +
                 std::to_string(r.low) + " " + std::to_string(r.high);
        } else if constexpr (std::is_same_v<R, request::AddModule>) {
          return "add-module " + std::to_string(r.track) + " " + r.name + " " + r.kind;
        } else if constexpr (std::is_same_v<R, request::DeleteModule>) {
          return "delete-module " + std::to_string(r.track) + " " + std::to_string(r.module);
        } else if constexpr (std::is_same_v<R, request::RenameModule>) {
          return "rename-module " + std::to_string(r.track) + " " + std::to_string(r.module) + " " +
                 r.name;
        } else if constexpr (std::is_same_v<R, request::SetInput>) {
          // The source is quoted so that an empty source, a cut wire, still shows as '' instead of
          // vanishing into a trailing space.
          return "set-input " + std::to_string(r.track) + " " + std::to_string(r.module) + " " +
                 std::to_string(r.input) + " '" + r.source + "'";
        } else {
          // Indexed by the export kind's integer value, so the names follow the enum's order; an
          // absent end of the range prints as "-".
          static constexpr const char* WHAT[] = {"wav", "stems", "picture"};
          return std::string("export ") + WHAT[static_cast<int>(r.what)] + " " +
                 (r.from ? rowText(*r.from) : "-") + " " + (r.to ? rowText(*r.to) : "-");
        }
      },
      request);
}

// Test double for the studio's actions: every override turns its arguments into one line on calls
// and answers with result, so a case can check both which action ran and with what values.
class RecordingActions final : public StudioActions {
 public:
  // Calls in the order made; an accepted message must leave exactly one entry and a refused one
  // none.
  std::vector<std::string> calls;
  Status result;  // what every action answers
  Status startAudio(int64_t rate) override { return note("startAudio " + std::to_string(rate)); }
  Status played(int64_t frame) override { return note("played " + std::to_string(frame)); }
  Status play(const PlayRequest& r) override {
    // An absent end prints "-" and loop and fresh appear only when set; a bare play message
    // records "play 0:0 - fresh", so the handler fills in a start of 0:0 and a fresh render.
    return note("play " + rowText(r.from) + " " + (r.to ? rowText(*r.to) : "-") +
                (r.loop ? " loop" : "") + (r.fresh ? " fresh" : ""));
  }
  Status stop() override { return note("stop"); }
  Status noteOn(int track, int n, int velocity, int voice) override {
    // A note-on without velocity and voice records "127 -1", the defaults the handler supplies.
    return note("note-on " + std::to_string(track) + " " + std::to_string(n) + " " +
                std::to_string(velocity) + " " + std::to_string(voice));
  }
  Status noteOff(int track, int n) override {
    return note("note-off " + std::to_string(track) + " " + std::to_string(n));
  }
  // Reached only for a set-param with live true; the same message with live false or absent goes
  // through document as an edit.
  Status setParamLive(int track, int module, int param, int64_t raw) override {
    return note("set-param-live " + std::to_string(track) + " " + std::to_string(module) + " " +
                std::to_string(param) + " " + std::to_string(raw));
  }
  // Every document edit arrives here as one variant and is recorded through describe.
  Status document(DocumentRequest request) override { return note(describe(request)); }
  // A volume with live true comes here; without it the handler sends a SetVolume edit, recorded as
  // "volume 31 255".
  Status liveVolume(int track, int volume) override {
    return note("live volume " + std::to_string(track) + " " + std::to_string(volume));
  }
  Status scopeTrack(int track) override { return note("scope " + std::to_string(track)); }

 private:
  // Records the call and returns the shared result, so setting result once changes what every
  // action answers.
  Status note(std::string call) {
    calls.push_back(std::move(call));
    return result;
  }
};

// One row of the message table: what names the case in failure traces, text is the raw message,
// and accepted selects which half of the checking loop applies.
struct MessageCase {
  const char* what;
  std::string text;
  const char* outcome;  // the action called, or a fragment of the error reply
  bool accepted;
};

TEST(StudioMessages, EachIsCarriedOutOrRefusedWithItsReasonAndNoEffect) {
  // The padding alone is MAX_MESSAGE_BYTES long, so with its JSON wrapper the text is over the
  // limit whatever it holds.
  const std::string big =
      R"({"type":"play","id":1,"pad":")" + std::string(MAX_MESSAGE_BYTES, 'x') + "\"}";
  // Accepted rows give the exact recorded call, refused rows a fragment of the error. The ranges
  // shown: tracks 0..31, rows 0..254, notes 1..96, voices -1..15, masks 0..4294967295, frames
  // 0..9007199254740991 (2^53-1), sample rate only 44100. An integer field refuses 1.5, 3.0,
  // strings and null alike; five nested brackets exceed the depth of 4, while the same brackets
  // inside a string only meet the unknown type.
  const MessageCase cases[] = {
      {"play: the song as rendered", R"({"type":"play"})", "play 0:0 - fresh", true},
      {"play from a row, as it stands", R"({"type":"play","from":{"position":2,"row":0}})",
       "play 2:0 -", true},
      {"play a selection in a loop",
       R"({"type":"play","from":{"position":1,"row":4},"to":{"position":2,"row":15},"loop":true,"fresh":true})",
       "play 1:4 2:15 loop fresh", true},
      {"a note with every field",
       R"({"type":"note-on","track":2,"note":96,"velocity":1,"voice":15})", "note-on 2 96 1 15",
       true},
      {"a note with defaults", R"({"type":"note-on","track":0,"note":1})", "note-on 0 1 127 -1",
       true},
      {"note off", R"({"type":"note-off","track":31,"note":58})", "note-off 31 58", true},
      {"cells",
       R"({"type":"set-cells","position":3,"cells":[[0,5,0,58],[1,254,15,-1],[2,0,9,65535]]})",
       "set-cells 3 [0 5 0 58] [1 254 15 -1] [2 0 9 65535]", true},
      {"no cells", R"({"type":"set-cells","position":0,"cells":[]})", "set-cells 0", true},
      {"a row inserted", R"({"type":"insert-row","position":0,"track":1,"row":2})",
       "insert-row 0 1 2", true},
      {"a row deleted", R"({"type":"delete-row","position":98,"track":31,"row":254})",
       "delete-row 98 31 254", true},
      {"a length", R"({"type":"set-rows","position":1,"track":0,"rows":255})", "set-rows 1 0 255",
       true},
      {"a length at a position", R"({"type":"set-rows","position":1,"rows":16})", "set-rows 1 - 16",
       true},
      {"a position at the end", R"({"type":"insert-position","position":99})", "insert-position 99",
       true},
      {"a position moved", R"({"type":"move-position","from":2,"to":0})", "move-position 2 0",
       true},
      {"an entry of the song's order", R"({"type":"set-order-entry","position":1,"pattern":"b"})",
       "set-order-entry 1 - b", true},
      {"a track's entry", R"({"type":"set-order-entry","position":1,"track":3,"pattern":"-"})",
       "set-order-entry 1 3 -", true},
      {"typing outside the BMP",
       R"({"type":"text-edit","revision":7,"from":10,"to":12,"insert":"\u00e9\ud834\udd1e"})",
       "text-edit 7 10 12 \xc3\xa9\xf0\x9d\x84\x9e", true},
      {"undo", R"({"type":"undo"})", "undo", true},
      {"save", R"({"type":"save","id":4})", "save", true},
      {"recovery declined", R"({"type":"recover","accept":false})", "recover no", true},
      {"theirs", R"({"type":"resolve-conflict","keep":"theirs"})", "resolve theirs", true},
      {"an export of rows",
       R"({"type":"export","what":"stems","from":{"position":0,"row":8},"to":{"position":1,"row":0}})",
       "export stems 0:8 1:0", true},
      {"a fader dragged", R"({"type":"set-volume","track":3,"volume":0,"live":true})",
       "live volume 3 0", true},
      {"a fader released", R"({"type":"set-volume","track":31,"volume":255})", "volume 31 255",
       true},
      {"a volume past the byte", R"({"type":"set-volume","track":0,"volume":256,"live":true})",
       "from 0 to 255, not 256", false},
      {"every track soloed", R"({"type":"solo","tracks":4294967295})", "solo 4294967295", true},
      {"mute", R"({"type":"mute","tracks":0})", "mute 0", true},
      {"dry", R"({"type":"dry","tracks":5})", "dry 5", true},
      {"a mask past 32 tracks", R"({"type":"mute","tracks":4294967296})",
       "from 0 to 4294967295, not 4294967296", false},
      {"a negative mask", R"({"type":"solo","tracks":-1})", "from 0 to 4294967295, not -1", false},
      {"no scope track", R"({"type":"scope-track","track":-1})", "scope -1", true},
      {"a scope track past 31", R"({"type":"scope-track","track":32})", "from -1 to 31", false},
      {"cells not in tuples", R"({"type":"set-cells","position":0,"cells":[0,1,2,3]})",
       "field 'cells' item 0 must be an array [track, row, column, value], not 0", false},
      {"a cell short of its value", R"({"type":"set-cells","position":0,"cells":[[0,1,2]]})",
       "item 0 must be an array", false},
      {"a cell with a value too large",
       R"({"type":"set-cells","position":0,"cells":[[0,1,2,65536]]})",
       "item 0 (value) must be an integer from -1 to 65535, not 65536", false},
      {"a cell of a track past 31", R"({"type":"set-cells","position":0,"cells":[[32,0,0,1]]})",
       "item 0 (track) must be", false},
      {"a cell as an object", R"({"type":"set-cells","position":0,"cells":[{"track":0}]})",
       "item 0 must be an array", false},
      {"a row past any pattern", R"({"type":"insert-row","position":0,"track":0,"row":255})",
       "field 'row' must be an integer from 0 to 254", false},
      {"from without its row", R"({"type":"play","from":{"position":1}})",
       "play: field 'from' needs the member 'row'", false},
      {"from with a stranger", R"({"type":"play","from":{"position":1,"row":0,"bar":2}})",
       "field 'from' has an unknown member 'bar'", false},
      {"from as a string", R"({"type":"play","from":"1:0"})", "field 'from' must be an object",
       false},
      {"a note past B-7", R"({"type":"note-on","track":0,"note":97})", "from 1 to 96, not 97",
       false},
      {"a voice past the last", R"({"type":"note-on","track":0,"note":1,"voice":16})",
       "from -1 to 15, not 16", false},
      {"a text edit without a revision", R"({"type":"text-edit","from":0,"to":0,"insert":""})",
       "field 'revision' is required", false},
      {"a negative offset", R"({"type":"text-edit","revision":1,"from":-1,"to":0,"insert":""})",
       "field 'from' must be an integer from 0", false},
      {"an unknown export", R"({"type":"export","what":"mp3"})",
       "must be one of wav, stems, picture, not \"mp3\"", false},
      {"a conflict kept by neither", R"({"type":"resolve-conflict","keep":"both"})",
       "must be one of mine, theirs", false},
      {"recover as a string", R"({"type":"recover","accept":"yes"})", "must be true or false",
       false},
      // The instrument view: a dragged value is heard only, a released one is an edit.
      {"a knob dragged",
       R"({"type":"set-param","track":7,"module":3,"param":1,"raw":1500,"live":true})",
       "set-param-live 7 3 1 1500", true},
      {"a knob let go",
       R"({"type":"set-param","track":7,"module":3,"param":1,"raw":1500,"live":false})",
       "set-param 7 3 1 1500", true},
      {"a typed value", R"({"type":"set-param","track":0,"module":0,"param":0,"raw":0})",
       "set-param 0 0 0 0", true},
      {"a lane",
       R"({"type":"set-automation","track":1,"module":2,"param":1,"key":127,"low":0,"high":65535})",
       "set-automation 1 2 1 127 0 65535", true},
      {"a wire cut", R"({"type":"set-input","track":1,"module":2,"input":15,"source":""})",
       "set-input 1 2 15 ''", true},
      {"a module added", R"({"type":"add-module","track":1,"name":"lfo2","kind":"Oscillator"})",
       "add-module 1 lfo2 Oscillator", true},
      {"a negative raw", R"({"type":"set-param","track":0,"module":0,"param":0,"raw":-1})",
       "field 'raw' must be an integer from 0", false},
      {"a lane key past 127",
       R"({"type":"set-automation","track":0,"module":0,"param":0,"key":128,"low":0,"high":1})",
       "field 'key' must be an integer from 0 to 127", false},
      {"an input past 15", R"({"type":"set-input","track":0,"module":1,"input":16,"source":"a"})",
       "field 'input' must be", false},
      {"a rename without a name", R"({"type":"rename-module","track":0,"module":1})",
       "field 'name' is required", false},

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
      {"an unknown field", R"({"type":"stop","from":3})", "stop: unknown field 'from'", false},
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
  // A fresh handler and recorder per case, so no call or handler state from one case reaches the
  // next.
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingActions actions;
    MessageHandler handler(actions);
    // An empty optional means the message was carried out and its action succeeded; otherwise the
    // reply is the error text sent back to the page.
    const std::optional<std::string> reply = handler.handle(c.text);
    if (c.accepted) {
      // gtest evaluates the streamed text only when the check fails, so *reply is dereferenced
      // only when a reply exists.
      EXPECT_FALSE(reply.has_value()) << *reply;
      EXPECT_EQ(actions.calls, std::vector<std::string>{c.outcome});
      continue;
    }
    // ASSERT, not EXPECT, so the parse below never runs on an empty optional.
    ASSERT_TRUE(reply.has_value());
    // Validation must finish before dispatch: a refusal with any recorded call means the action
    // ran on bad input.
    EXPECT_TRUE(actions.calls.empty()) << "a refused message reached an action";
    const nlohmann::json r = nlohmann::json::parse(*reply);
    EXPECT_EQ(r["type"], "error");
    // The outcome is matched by find, so each case names only the part of the message that tells
    // its reason apart.
    EXPECT_NE(r["message"].get<std::string>().find(c.outcome), std::string::npos) << r["message"];
  }
}

// When the action itself refuses, the reply carries the Status text and names the message's type
// and id, so the page can match it to the request it sent.
TEST(StudioMessages, AnActionsRefusalIsRepliedWithTheMessagesTypeAndId) {
  RecordingActions actions;
  // Every action now answers with this failure, whatever it is asked.
  actions.result = Status::invalid("no audio stream");
  MessageHandler handler(actions);
  const nlohmann::json r =
      nlohmann::json::parse(*handler.handle(R"({"type":"played","frame":5,"id":9})"));
  // The whole object is compared, so the reply may hold no members beyond these four.
  EXPECT_EQ(
      r,
      (nlohmann::json{
          {"type", "error"}, {"message", "no audio stream"}, {"inReplyTo", "played"}, {"id", 9}}));
}

// Each page message type is unique and has an action, and within one message no field name
// repeats, counting the common fields as well.
TEST(StudioMessages, EveryMessageTypeAndFieldIsListedOnce) {
  std::set<std::string_view> types;
  for (const MessageSpec& m : pageMessages()) {
    EXPECT_TRUE(types.insert(m.type).second) << m.type;
    EXPECT_NE(m.action, nullptr) << m.type;
    std::set<std::string_view> fields;
    // The set is rebuilt per message and seeded with the common fields, so a message's own field
    // may not reuse a name the common fields take.
    for (const FieldSpec& f : commonFields()) fields.insert(f.name);
    for (const FieldSpec& f : m.fields)
      EXPECT_TRUE(fields.insert(f.name).second) << m.type << "." << f.name;
  }
}

TEST(StudioMessages, TheProtocolDocumentHoldsTheGeneratedTables) {
  // CORV_SOURCE_DIR is a macro the build must define; the document is read from the source tree,
  // not the build tree.
  const std::filesystem::path doc =
      std::filesystem::path(CORV_SOURCE_DIR) / "docs/studio-protocol.md";
  std::ifstream in(doc);
  ASSERT_TRUE(in) << doc;
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // The begin marker is matched without its closing "-->", so the marker line may carry more text;
  // the table starts after that line ends.
  const std::string begin = "<!-- messages:begin";
  const std::string end = "<!-- messages:end -->";
  const size_t b = s.find(begin);
  ASSERT_NE(b, std::string::npos) << "no " << begin << " marker in " << doc;
  // Skips past the newline ending the begin marker; the end marker is searched only from there.
  const size_t first = s.find('\n', b) + 1;
  const size_t e = s.find(end, first);
  ASSERT_NE(e, std::string::npos) << "no " << end << " marker in " << doc;
  // The section must equal the generated markdown plus one trailing newline, byte for byte.
  EXPECT_EQ(s.substr(first, e - first), studioProtocolMarkdown() + "\n")
      << "docs/studio-protocol.md is out of date: paste `songtool studio --protocol` between the "
         "markers";
}

// One request to the guard: refusal is a fragment of the expected reason, or null when the request
// must be let in.
struct AccessCase {
  const char* what;
  RequestFacts request;
  const char* refusal;  // nullptr: allowed
};

TEST(StudioAccess, OnlyTheTokenAtTheStudiosOwnHostAndOriginIsLetIn) {
  // The studio's token for these cases, 64 characters like the ones makeAccessToken returns.
  const std::string token(64, 'a');
  const std::string q = "token=" + token;
  // Differs from the token only in its last character, so a comparison that stops early or checks
  // a prefix would let it in.
  const std::string other = "token=" + std::string(63, 'a') + "b";
  const std::string shorter = "token=" + std::string(63, 'a');
  const std::string twice = q + "&" + q;
  const std::string after = "v=1&" + q;
  // Builds a GET with optional Origin; ws marks a WebSocket upgrade, which the cases show must
  // carry an Origin.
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
    // The guard checks against this token and port 8000; an empty result admits the request,
    // otherwise it holds the reason.
    const std::optional<std::string> why = refusal(c.request, token, 8000);
    if (c.refusal == nullptr) {
      // The streamed reason is evaluated only on failure, so *why is read only when a refusal was
      // given.
      EXPECT_FALSE(why.has_value()) << *why;
    } else {
      ASSERT_TRUE(why.has_value());
      EXPECT_NE(why->find(c.refusal), std::string::npos) << *why;
    }
  }
}

TEST(StudioAccess, TokensAreFreshAndLongEnough) {
  // Two separate calls; valueOrFail unwraps each result or fails the test.
  const std::string a = valueOrFail(makeAccessToken()), b = valueOrFail(makeAccessToken());
  EXPECT_EQ(a.size(), 64u);
  // Only lowercase hexadecimal digits, 64 of them.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two calls must not repeat a token.
  EXPECT_NE(a, b);
  EXPECT_TRUE(sameToken(a, a));
  EXPECT_FALSE(sameToken("", ""));  // no token is never the token
  // A token with one extra character does not match, so the comparison covers length as well as
  // content.
  EXPECT_FALSE(sameToken(a + "0", a));
}

}  // namespace
}  // namespace corv::studio

// The studio's song document and the messages that change it, without sockets: the text is the one
// source of truth (grid edits touch only their cells; undo gives the text back byte for byte; the
// text editor's UTF-16 offsets land on the right bytes of non-ASCII text; a text that does not
// compile leaves the last good song playing and says where it is wrong), saving never writes over
// another editor's change, unsaved edits live in the recovery file until they are saved, a missing
// file starts from the template, and an export has the bytes of `songtool render`.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/live/live_session.h"
#include "engine/modules/kinds.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/song_compiler.h"
#include "tools/studio/document.h"
#include "tools/studio/edit_history.h"
#include "tools/studio/live_block_source.h"
#include "tools/studio/recovery_keeper.h"
#include "tools/studio/song_model.h"
#include "tools/studio/song_requests.h"
#include "tools/studio/song_template.h"
#include "tools/studio/studio.h"
#include "tools/studio/text_offsets.h"

namespace corv::studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using songtool::edit::SongText;

// Reads the file in binary mode, so the text compares byte for byte with the document's text, line
// endings included.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes in binary mode; the tests use it to change a song file without the document knowing.
void writeText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The lines of `b` that differ from those of `a` (same line count), by number from 0.
std::vector<int> changedLines(const std::string& a, const std::string& b) {
  // getline drops each '\n', so a missing final newline does not show up as a changed line.
  auto lines = [](const std::string& t) {
    std::vector<std::string> out;
    std::stringstream s(t);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
  };
  const auto la = lines(a), lb = lines(b);
  // A different line count is reported as a failure, but only the common leading lines are
  // compared.
  EXPECT_EQ(la.size(), lb.size());
  std::vector<int> changed;
  for (size_t i = 0; i < std::min(la.size(), lb.size()); ++i)
    if (la[i] != lb[i]) changed.push_back(static_cast<int>(i));
  return changed;
}

// Gives every test a directory of its own and removes it at the end; clock_ is the time the
// documents in it read.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the path keeps tests in the same process apart, and the pid keeps
    // processes apart.
    dir_ = fs::temp_directory_path() /
           ("corv-studio-doc-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a crashed earlier run of the same test may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A copy of a song of the source tree in the test's directory.
  fs::path copyOf(const char* song, const char* as = nullptr) {
    const fs::path from = fs::path(CORV_SOURCE_DIR) / song;
    const fs::path to = dir_ / (as != nullptr ? fs::path(as) : from.filename());
    fs::copy_file(from, to);
    return to;
  }
  std::unique_ptr<Document> open(const fs::path& p) {
    // The document reads time through clock_. It stays 0 in these tests, so every edit counts as
    // coming within the same second, which is why the three text edits further down make one undo
    // step.
    auto doc = Document::open(p.string(), [this] { return clock_; });
    EXPECT_TRUE(doc.ok()) << doc.status().toString();
    // On failure the status is recorded and null is returned, so callers only need
    // ASSERT_TRUE(doc).
    return doc ? std::move(*doc) : nullptr;
  }
  // The edits of a request on the document's song, made in it.
  Status request(Document& doc, const DocumentRequest& r) {
    // The document can refuse before any edit is worked out, for example while a recovery answer
    // is pending or the text does not compile.
    if (Status s = doc.editable(); !s.ok()) return s;
    // The edits are worked out against the last song that compiled, and the document then applies
    // them to its text.
    auto edits = songEdits(doc.song()->compiled(), r);
    if (!edits) return edits.status();
    return doc.edit(*edits);
  }
  fs::path dir_;
  int64_t clock_ = 0;
};

// ---- Offsets -----------------------------------------------------------------------------------

TEST(StudioTextOffsets, UnitsOfThePageLandOnTheBytesOfTheCharacter) {
  // "a", "é" (2 bytes), "€" (3 bytes), "𝄞" (4 bytes, two UTF-16 units), "z".
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9ez";
  struct Case {
    int64_t units;
    int64_t bytes;  // -1: refused
  };
  // Unit 4 falls between the two UTF-16 units of the four-byte character and is refused. Unit 6 is
  // the end of the text (byte 11) and is accepted, while unit 7 lies past it.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, -1}, {5, 10}, {6, 11}, {7, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    auto b = byteOffsetOfUtf16(text, c.units);
    if (c.bytes < 0) {
      EXPECT_FALSE(b.ok());
    } else {
      ASSERT_TRUE(b.ok()) << b.status().message();
      EXPECT_EQ(static_cast<int64_t>(*b), c.bytes);
    }
  }
  // The page counts the four-byte character as two units: 1+1+1+2+1 = 6.
  EXPECT_EQ(utf16Length(text), 6);
  // The refusal at unit 4 says a surrogate pair would be split.
  EXPECT_NE(byteOffsetOfUtf16(text, 4).status().message().find("surrogate"), std::string::npos);
}

TEST(StudioTextOffsets, TextThatIsNotUtf8IsFoundAtItsFirstBadByte) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<size_t> bad;
  };
  // bad is the index of the first byte of the first invalid sequence, or nullopt for valid UTF-8;
  // a truncated sequence at the end counts from its lead byte.
  const Case cases[] = {
      {"ascii", "key: C-4\n", std::nullopt},
      {"every length", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e", std::nullopt},
      {"a Latin-1 byte", "caf\xe9 x", 3},
      {"an overlong slash", "ab\xc0\xaf", 2},
      {"an encoded surrogate", "x\xed\xa0\x80", 1},
      {"cut short at the end", "ok \xe2\x82", 3},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(firstInvalidUtf8(c.text), c.bad);
  }
}

// ---- Undo history ------------------------------------------------------------------------------

TEST(StudioEditHistory, ABurstOfTypingIsOneStepAndUndoGivesEveryTextBackExactly) {
  // Typing within a second of the last key joins the open step: 0, 400 and 1300 ms are gaps of 400
  // and 900 ms, while 2400 ms comes 1100 ms later and starts a new step.
  EditHistory h;
  std::string text = "tracks: []\n";
  const std::string original = text;
  // record takes the text before and after each change, so the history can give back any earlier
  // text exactly.
  auto type = [&](std::string next, int64_t ms) {
    h.record(text, next, EditHistory::Kind::Typing, ms);
    text = std::move(next);
  };
  type("tracks: [a]\n", 0);
  type("tracks: [ab]\n", 400);
  type("tracks: [abc]\n", 1300);  // within a second of the last key
  const std::string burst = text;
  type("tracks: [abc, d]\n", 2400);  // after a pause: a step of its own
  h.record(text, "x" + text, EditHistory::Kind::Action, 2500);
  text = "x" + text;
  type("x" + burst, 2600);  // typing right after an action starts its own step

  // Undo goes back step by step: the typing after the action, the action, the typing at 2400 ms,
  // and then the whole first burst at once.
  for (const std::string& expected :
       {std::string("xtracks: [abc, d]\n"), std::string("tracks: [abc, d]\n"), burst, original}) {
    auto back = h.undo(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, expected);
    text = *back;
  }
  EXPECT_FALSE(h.canUndo());
  // Redo gives back the text of the step undone last, which here is the first burst.
  EXPECT_EQ(*h.redo(text), burst);
  text = burst;
  // Recording anything after an undo clears the redo steps.
  h.record(text, text + "#", EditHistory::Kind::Action, 5000);  // a new step drops what redo had
  EXPECT_FALSE(h.canRedo());
}

// The second keystroke returns the step to its starting text, so the merged step is dropped rather
// than kept as an empty change.
TEST(StudioEditHistory, TypingThatUndoesItselfLeavesNoStep) {
  EditHistory h;
  h.record("ab", "abc", EditHistory::Kind::Typing, 0);
  h.record("abc", "ab", EditHistory::Kind::Typing, 100);
  EXPECT_FALSE(h.canUndo());
}

// ---- The template ------------------------------------------------------------------------------

TEST(StudioTemplate, CompilesWithoutAWarningAndPlaysOnePatternOfEveryTrack) {
  // Any diagnostic, warning or error, fails the test.
  std::vector<songtool::Diagnostic> diagnostics;
  auto song = SongText::load(std::string(newSongTemplate()), "new.yaml", &diagnostics);
  ASSERT_TRUE(song.ok()) << song.status().message();
  for (const auto& d : diagnostics) ADD_FAILURE() << d.pos.line << ": " << d.message;
  const auto& c = song->compiled();
  EXPECT_GE(c.song.tracks.size(), 3u);
  EXPECT_EQ(c.song.orderList.size(), 1u);
  ASSERT_EQ(c.song.patterns.size(), 1u);
  // Every track but the master has notes in the one pattern.
  for (size_t t = 0; t < c.song.tracks.size(); ++t) {
    if (static_cast<int>(t) == c.song.masterTrack) continue;
    // A value other than 0 in the first note column of any row counts as a note for the track.
    bool notes = false;
    for (int r = 0; r < c.song.patterns[0].rowCount; ++r)
      notes = notes || c.song.patterns[0].note(static_cast<int>(t), 0, r) != 0;
    EXPECT_TRUE(notes) << c.trackNames[t];
  }
}

// ---- The song model ----------------------------------------------------------------------------

TEST(StudioSongModel, BothFormsGiveEachTracksPatternsAndTheOrderByName) {
  {
    // In the model, patterns are indexed by track and then by pattern name, and note and control
    // cells by column and then row.
    auto song = SongText::load(readText(fs::path(CORV_SOURCE_DIR) / "songs/examples/minimal.yaml"));
    ASSERT_TRUE(song.ok());
    const auto m = songModel(*song);
    EXPECT_EQ(m["form"], "combined");
    EXPECT_EQ(m["tracks"][0]["name"], "lead");
    EXPECT_EQ(m["tracks"][0]["controlKeys"], json::array({3}));
    EXPECT_EQ(m["tracks"][1]["controlKeys"], json::array({nullptr}));
    EXPECT_EQ(m["tracks"][2]["master"], true);
    // Every combined pattern under every track, as its slice.
    EXPECT_EQ(m["patterns"][2].size(), 2u);
    EXPECT_EQ(m["patterns"][0]["intro"]["rows"], 16);
    EXPECT_EQ(m["patterns"][0]["intro"]["notes"][0][2], 53);  // E-4
    EXPECT_EQ(m["patterns"][0]["intro"]["controls"][0][12], json::array({2, 255}));
    EXPECT_EQ(m["patterns"][1]["theme"]["controls"][0][0], json::array({10, 0}));  // 10:minor
    EXPECT_EQ(m["order"][1]["patterns"], json::array({"theme", "theme", "theme"}));
    EXPECT_EQ(m["tables"], json::array({"minor"}));
    EXPECT_EQ(m["ticksPerRow"], 23);
  }
  {
    auto song =
        SongText::load(readText(fs::path(CORV_SOURCE_DIR) / "songs/examples/tutorial.yaml"));
    ASSERT_TRUE(song.ok());
    const auto m = songModel(*song);
    // Each per-track order entry lists one pattern name per track, with null where that track is
    // silent at that position.
    EXPECT_EQ(m["form"], "per-track");
    EXPECT_EQ(m["order"][0]["patterns"][1], nullptr);  // bass is silent at first
    EXPECT_EQ(m["order"][4]["patterns"][1], "d");
    EXPECT_EQ(m["order"][15]["patterns"][0], "fill");
    EXPECT_EQ(m["patterns"][1].size(), 4u);                // d, bb, f, c
    EXPECT_EQ(m["patterns"][1]["c"]["notes"][0][9], 26);   // C#2
    EXPECT_EQ(m["patterns"][1]["c"]["notes"][0][12], 97);  // OFF
    EXPECT_EQ(m["patterns"][2]["dm"]["notes"][2][0], 46);  // A-3
  }
}

// The pattern is added to the text but named in no order entry, so its cells can only come from
// reading the text, not from the compiled order.
TEST(StudioSongModel, APatternNothingPlaysIsReadFromTheText) {
  std::string text = readText(fs::path(CORV_SOURCE_DIR) / "songs/examples/tutorial.yaml");
  // The marker is bass's pattern "d". Inserting at the same indentation just before it puts
  // "spare" among bass's patterns, which is track 1 in the model.
  const std::string marker = "      d:  [\"D-2\", 5,";
  ASSERT_NE(text.find(marker), std::string::npos);
  text.insert(text.find(marker), "      spare: [\"E-2\", \"OFF\", 14]\n");
  auto song = SongText::load(text);
  ASSERT_TRUE(song.ok()) << song.status().message();
  const auto m = songModel(*song);
  // The three given cells fill rows 0 to 2 and the pattern still has 16 rows.
  EXPECT_EQ(m["patterns"][1]["spare"]["rows"], 16);
  EXPECT_EQ(m["patterns"][1]["spare"]["notes"][0][0], 29);  // E-2
  EXPECT_EQ(m["patterns"][1]["spare"]["notes"][0][1], 97);
  EXPECT_EQ(m["patterns"][1]["spare"]["notes"][0][2], 0);
}

// ---- Requests onto the song's names ------------------------------------------------------------

TEST(StudioSongRequests, WhatDoesNotFitTheSongIsRefusedWithItsReason) {
  // songEdits only turns a request into text edits; a request that does not fit the song comes
  // back as a failed Result whose message has to contain the refusal text.
  auto minimal =
      SongText::load(readText(fs::path(CORV_SOURCE_DIR) / "songs/examples/minimal.yaml"));
  auto tutorial =
      SongText::load(readText(fs::path(CORV_SOURCE_DIR) / "songs/examples/tutorial.yaml"));
  ASSERT_TRUE(minimal.ok() && tutorial.ok());
  struct Case {
    const char* what;
    const songtool::CompiledSong& song;
    DocumentRequest request;
    const char* refusal;
  };
  using request::SetCells;
  // Each SetCells cell is {track, row, column, value}, all under the order position given first.
  const Case cases[] = {
      {"a track the song lacks", minimal->compiled(), SetCells{0, {{3, 0, 0, 1}}},
       "track 3: the song has 3 tracks"},
      {"a position past the order", minimal->compiled(), SetCells{3, {{0, 0, 0, 1}}},
       "order position 3: the order list has 3 positions"},
      {"a column the track lacks", minimal->compiled(), SetCells{0, {{0, 0, 2, 1}}},
       "track 'lead' has 1 note and 1 control columns"},
      {"a row past the pattern", minimal->compiled(), SetCells{0, {{0, 16, 0, 1}}},
       "row 16 is past the 16 rows"},
      {"a note past a byte", minimal->compiled(), SetCells{0, {{0, 0, 0, 256}}},
       "a note cell holds a byte"},
      {"a silent track", tutorial->compiled(), SetCells{0, {{1, 0, 0, 30}}},
       "track 'bass' is silent at order position 0"},
      {"a row of a silent track", tutorial->compiled(), request::InsertRow{2, 1, 0},
       "is silent at order position 2"},
      {"an order entry without its track", tutorial->compiled(),
       request::SetOrderEntry{0, std::nullopt, "d"}, "say which track"},
      {"not an edit", minimal->compiled(), request::Undo{}, "not an edit"},
  };
  // The refusal is matched as a substring, so wording around it can change without breaking the
  // test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto edits = songEdits(c.song, c.request);
    ASSERT_FALSE(edits.ok());
    EXPECT_NE(edits.status().message().find(c.refusal), std::string::npos)
        << edits.status().message();
  }
}

// At order position 0 track 0 plays and track 1 (bass) is silent. A SetRows with no track, and one
// naming track 0, must both turn into one SetPatternRows on track 0's name with 32 rows.
TEST(StudioSongRequests, ALengthWithoutATrackIsThatOfThePatternsTheFirstPlayingTrackPlays) {
  auto tutorial =
      SongText::load(readText(fs::path(CORV_SOURCE_DIR) / "songs/examples/tutorial.yaml"));
  ASSERT_TRUE(tutorial.ok());
  const auto& song = tutorial->compiled();
  for (const std::optional<int> track : {std::optional<int>(), std::optional<int>(0)}) {
    auto edits = songEdits(song, request::SetRows{0, track, 32});
    ASSERT_TRUE(edits.ok()) << edits.status().message();
    ASSERT_EQ(edits->size(), 1u);
    const auto* e = std::get_if<songtool::edit::SetPatternRows>(&edits->front());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->track, song.trackNames[0]);
    EXPECT_EQ(e->rows, 32);
  }
  // Where the track named is silent, it is refused as before.
  EXPECT_FALSE(songEdits(song, request::SetRows{0, 1, 32}).ok());
}

// The instrument view's requests on the example's lead (modules out, pitch, osc, env, amp, filt):
// what each edit compiles to, and each undone gives the text back byte for byte; and what the
// song cannot take, refused with its reason.
TEST_F(TempDir, InstrumentRequestsEditTheModulesTheirIndexesNameAndUndoGivesTheTextBack) {
  const fs::path song = copyOf("songs/examples/minimal.yaml");
  const std::string original = readText(song);
  auto doc = open(song);
  ASSERT_TRUE(doc && doc->compiles());
  // Every compiled song is accepted for playing, so each edit goes through.
  doc->setPlaySong([](const songtool::CompiledSong&) { return Status(); });
  const auto lead = [&] { return doc->song()->compiled().song.tracks[0].instrument.modules; };
  const auto names = [&] { return doc->song()->compiled().moduleNames[0]; };
  // Finds the index of a parameter by name in the kind's list, or -1 when the kind has none by
  // that name.
  const auto param = [](const char* kind, std::string_view name) {
    const KindInfo* k = kindByName(kind);
    for (size_t i = 0; i < k->params.size(); ++i)
      if (k->params[i].name == name) return static_cast<int>(i);
    return -1;
  };
  const int cutoff = param("Filter", "cutoff"), resonance = param("Filter", "resonance");
  // These are positions in lead's module list as it is in the file, following the list in the
  // comment above the test.
  const int OSC = 2, AMP = 4, FILT = 5;
  using Check = std::function<void()>;
  struct Case {
    const char* what;
    DocumentRequest request;
    Check check;
  };
  // SetParam, ResetParam and SetAutomation take track, module and parameter index first;
  // SetAutomation then takes key, low and high, which the lane check reads back in that order.
  const Case cases[] = {
      {"a value on the grid", request::SetParam{0, FILT, cutoff, 1234},
       [&] { EXPECT_EQ(lead()[FILT].params[cutoff].raw, 1234u); }},
      {"a value back to its default", request::ResetParam{0, FILT, resonance},
       [&] {
         // A reset takes the parameter's line out of the text instead of writing its default
         // value.
         EXPECT_EQ(lead()[FILT].params[resonance].raw, 0u);
         EXPECT_EQ(doc->text().find("resonance: 20"), std::string::npos);
       }},
      {"a lane", request::SetAutomation{0, FILT, resonance, 1, 100, 4000},
       [&] {
         const auto modules = lead();
         const ParamDesc& p = modules[FILT].params[resonance];
         EXPECT_EQ(std::tuple(p.key, p.low, p.high), std::tuple(1, 100, 4000));
       }},
      {"a module", request::AddModule{0, "lfo", "Oscillator"},
       [&] {
         // A new module is appended, taking lead from 6 modules to 7.
         ASSERT_EQ(lead().size(), 7u);
         EXPECT_EQ(names().back(), "lfo");
         EXPECT_EQ(lead().back().kind, kindByName("Oscillator")->code);
       }},
      {"a wire", request::SetInput{0, AMP, 1, "osc"},
       [&] { EXPECT_EQ(lead()[AMP].links[1], OSC); }},
      {"a wire cut", request::SetInput{0, FILT, 0, ""},
       [&] { EXPECT_EQ(lead()[FILT].links[0], 0); }},
      {"a rename, links and all", request::RenameModule{0, FILT, "lp"},
       [&] {
         // Renaming also rewrites every input line that named the module.
         EXPECT_EQ(names()[FILT], "lp");
         EXPECT_NE(doc->text().find("inputs: {left: lp, right: lp, send0: lp}"), std::string::npos);
       }},
      {"a module deleted, links and all", request::DeleteModule{0, FILT},
       [&] {
         const auto modules = lead();
         ASSERT_EQ(modules.size(), 5u);
         // Once filt is deleted, none of the 16 link slots of module 0 may point anywhere but 0.
         EXPECT_EQ(std::count(std::begin(modules[0].links), std::end(modules[0].links), 0), 16);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The streamed message runs the request a second time, but gtest evaluates it only when the
    // assertion has already failed.
    ASSERT_TRUE(request(*doc, c.request).ok()) << request(*doc, c.request).message();
    c.check();
    // Undoing each case right after it keeps the cases independent: each one starts from the
    // original text.
    ASSERT_TRUE(doc->undo().ok());
    EXPECT_EQ(doc->text(), original);
  }
  // A lane removed is the parameter as it was before it had one.
  ASSERT_TRUE(request(*doc, request::SetAutomation{0, FILT, resonance, 1, 100, 4000}).ok());
  ASSERT_TRUE(request(*doc, request::RemoveAutomation{0, FILT, resonance}).ok());
  EXPECT_EQ(doc->text(), original);

  struct Refusal {
    const char* what;
    DocumentRequest request;
    const char* reason;
  };
  // Each refusal has to leave the text as it was; the check after the loop confirms nothing leaked
  // into it.
  const Refusal refusals[] = {
      {"a module the track lacks", request::DeleteModule{0, 6}, "module 6: track 'lead' has 6"},
      {"a track the song lacks", request::AddModule{3, "x", "Oscillator"}, "track 3"},
      {"the root", request::DeleteModule{0, 0}, "the root"},
      {"a name taken", request::AddModule{0, "osc", "Oscillator"}, "'osc' already"},
      {"a rename onto a name taken", request::RenameModule{0, FILT, "env"}, "'env' already"},
      {"a kind that does not exist", request::AddModule{0, "x", "Kazoo"}, "Kazoo"},
      {"a parameter the kind lacks", request::SetParam{0, FILT, 40, 0},
       "parameter 40: module 'filt' has"},
      {"a value off the row", request::SetParam{0, FILT, cutoff, 1 << 30}, "takes raw values 0.."},
      {"an input the kind lacks", request::SetInput{0, AMP, 9, ""}, "input 9: module 'amp' has 2"},
      {"a source the instrument lacks", request::SetInput{0, AMP, 1, "ghost"}, "ghost"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const Status s = request(*doc, r.request);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find(r.reason), std::string::npos) << s.message();
  }
  EXPECT_EQ(doc->text(), original);
}

// ---- The document ------------------------------------------------------------------------------

// The line (from 0) of the first `line` after the first `after`.
int lineOf(const std::string& text, const std::string& line, const std::string& after) {
  const size_t a = text.find("\n" + after + "\n");
  const size_t at = a == std::string::npos ? a : text.find("\n" + line + "\n", a);
  EXPECT_NE(at, std::string::npos) << line << " after " << after;
  // The match starts at the newline that ends the previous line, so the line index is the count of
  // newlines before that position plus one.
  return at == std::string::npos
             ? -1
             : 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Two requests on different positions and tracks must change exactly four lines of the file, and
// two undos must give it back byte for byte.
TEST_F(TempDir, GridEditsTouchOnlyTheirCellsAndUndoGivesTheFileBackByteForByte) {
  const fs::path song = copyOf("songs/examples/minimal.yaml");
  const std::string original = readText(song);
  auto doc = open(song);
  ASSERT_TRUE(doc && doc->compiles());
  int played = 0;
  // Counts how often a compiled song is handed over for playing: once per edit that compiles.
  doc->setPlaySong([&](const songtool::CompiledSong&) {
    ++played;
    return Status();
  });
  // A note, a control cell and an emptied note at position 0 (intro), one message; then one in
  // another track at position 1 (theme).
  ASSERT_TRUE(
      request(*doc, request::SetCells{0, {{0, 1, 0, 58}, {0, 3, 1, 2 * 256 + 128}, {0, 2, 0, -1}}})
          .ok());
  ASSERT_TRUE(request(*doc, request::SetCells{1, {{1, 1, 0, 97}}}).ok());
  EXPECT_EQ(played, 2);
  // A freshly opened document is at revision 1, and each successful edit adds one.
  EXPECT_EQ(doc->revision(), 3);
  EXPECT_TRUE(doc->dirty());
  const std::string edited = doc->text();
  // Lines (from 0) of intro's rows 1, 2, 3 and theme's arp row 1 (row 0 is the line after the
  // track's key).
  const int intro = lineOf(original, "      lead: |", "  intro:") + 1;
  const int themeArp = lineOf(original, "      arp: |", "  theme:") + 1;
  EXPECT_EQ(changedLines(original, edited),
            (std::vector<int>{intro + 1, intro + 2, intro + 3, themeArp + 1}));
  // The control value 2*256+128 = 640 is written as "2:128", its high and low byte, and the
  // emptied note reads as "...".
  EXPECT_NE(edited.find("        A-4 .\n        ... .\n        ... 2:128\n"), std::string::npos);

  // With false, save refuses to write over a file changed by another editor; the file here is
  // unchanged, so it is written.
  auto saved = doc->save(false);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->kind, Document::SaveOutcome::Kind::Saved);
  EXPECT_EQ(readText(song), edited);
  EXPECT_FALSE(doc->dirty());

  // Each request is an undo step of its own, so two undos are needed to reach the original.
  ASSERT_TRUE(doc->undo().ok());
  ASSERT_TRUE(doc->undo().ok());
  EXPECT_EQ(doc->text(), original);
  // With nothing left to undo, undo fails instead of doing nothing silently.
  EXPECT_FALSE(doc->undo().ok());
  ASSERT_TRUE(doc->save(false).ok());
  EXPECT_EQ(readText(song), original);
  // Redo puts back only the first request, the three cells at position 0.
  ASSERT_TRUE(doc->redo().ok());
  EXPECT_EQ(changedLines(original, doc->text()),
            (std::vector<int>{intro + 1, intro + 2, intro + 3}));
}

TEST_F(TempDir, TheTextEditorsOffsetsCountUtf16AndAStaleRevisionIsRefused) {
  const fs::path song = copyOf("songs/examples/minimal.yaml");
  auto doc = open(song);
  ASSERT_TRUE(doc);
  // A comment with characters of every width at the top.
  const std::string comment = "# caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e\n";
  // editText takes the revision the edit was made on, then the start and end in UTF-16 units, then
  // the text to insert.
  ASSERT_TRUE(doc->editText(1, 0, 0, comment).ok());
  EXPECT_EQ(doc->text().substr(0, comment.size()), comment);
  // In the page's string the comment is "# café € 𝄞\n": 12 units. Replace "€" (unit 7) by "E",
  // then put "x" after the 𝄞 (units 9..10).
  ASSERT_TRUE(doc->editText(2, 7, 8, "E").ok());
  ASSERT_TRUE(doc->editText(3, 11, 11, "x").ok());
  // 16 bytes cover "# caf" (5), the two-byte é, a space, "E", a space, the four-byte character,
  // "x" and the newline.
  EXPECT_EQ(doc->text().substr(0, 16), "# caf\xc3\xa9 E \xf0\x9d\x84\x9ex\n");
  // Inside the 𝄞, a stale revision, and past the end: refused, nothing changes.
  const std::string before = doc->text();
  // Unit 10 is the second half of the four-byte character, so the edit is refused.
  EXPECT_FALSE(doc->editText(4, 10, 10, "y").ok());
  // The document is at revision 4 by now, so an edit made on revision 3 is refused and the message
  // names that revision.
  const Status stale = doc->editText(3, 0, 0, "y");
  EXPECT_NE(stale.message().find("changed since revision 3"), std::string::npos);
  // An end one unit past the text is out of range.
  EXPECT_FALSE(doc->editText(4, 0, utf16Length(before) + 1, "").ok());
  EXPECT_EQ(doc->text(), before);
  // Refused edits do not advance the revision.
  EXPECT_EQ(doc->revision(), 4);
  // The three edits came within a second: one undo step.
  ASSERT_TRUE(doc->undo().ok());
  EXPECT_EQ(doc->text(), readText(song));
}

TEST_F(TempDir, ATextThatDoesNotCompileKeepsTheLastGoodSongAndSaysWhere) {
  const fs::path song = copyOf("songs/examples/minimal.yaml");
  auto doc = open(song);
  ASSERT_TRUE(doc);
  std::vector<std::vector<uint8_t>> played;
  doc->setPlaySong([&](const songtool::CompiledSong& c) {
    played.push_back(c.bytes);
    return Status();
  });
  const auto good = doc->song();
  // "E-4" of intro's row 2 becomes "X-4".
  const size_t at = doc->text().find("        E-4 .");
  ASSERT_NE(at, std::string::npos);
  const int line =
      1 + static_cast<int>(std::count(doc->text().begin(), doc->text().begin() + at, '\n'));
  // The row starts with eight spaces, so at+8 is the "E". Converting the byte prefix with
  // utf16Length gives that position in the page's units.
  const int64_t unit = utf16Length(std::string_view(doc->text()).substr(0, at + 8));
  ASSERT_TRUE(doc->editText(1, unit, unit + 1, "X").ok());
  EXPECT_FALSE(doc->compiles());
  // The same song object is kept, and nothing is handed over for playing while the text fails to
  // compile.
  EXPECT_EQ(doc->song(), good);  // the last good song plays on
  EXPECT_TRUE(played.empty());
  ASSERT_FALSE(doc->diagnostics().empty());
  const auto& d = doc->diagnostics()[0];
  EXPECT_FALSE(d.warning);
  EXPECT_EQ(d.pos.line, line);
  // The line number is 1-based and the column is the 1-based column of the "E", the ninth
  // character of the row.
  EXPECT_EQ(d.pos.column, 9);
  EXPECT_NE(d.message.find("X-4"), std::string::npos);
  // Grid edits and saving wait for a text that compiles; typing goes on.
  EXPECT_FALSE(request(*doc, request::SetCells{0, {{0, 0, 0, 1}}}).ok());
  // Saving is refused, and the refusal names the line of the error.
  EXPECT_NE(doc->save(false).status().message().find("line " + std::to_string(line)),
            std::string::npos);
  // The failed edit still took revision 2, so this one is made on 2. With "G" the text compiles
  // again and exactly one new song is handed over for playing.
  ASSERT_TRUE(doc->editText(2, unit, unit + 1, "G").ok());
  EXPECT_TRUE(doc->compiles());
  ASSERT_EQ(played.size(), 1u);
  EXPECT_NE(played[0], good->compiled().bytes);
  // A song the engine refuses is reported as the text's error, and does not play.
  doc->setPlaySong([](const songtool::CompiledSong&) { return Status::invalid("no room"); });
  ASSERT_TRUE(doc->editText(3, unit, unit + 1, "A").ok());
  EXPECT_FALSE(doc->compiles());
  EXPECT_NE(doc->diagnostics()[0].message.find("the engine refuses the song: no room"),
            std::string::npos);
}

TEST_F(TempDir, AnotherEditorsChangeIsNeverWrittenOverUnasked) {
  const fs::path song = copyOf("songs/examples/minimal.yaml");
  auto doc = open(song);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(request(*doc, request::SetCells{0, {{0, 1, 0, 60}}}).ok());
  const std::string mine = doc->text();
  const std::string theirs = readText(song) + "# another editor's line\n";
  writeText(song, theirs);

  // The file on disk has changed since it was read, so save(false) reports a conflict with the
  // disk's text and leaves the file alone.
  auto outcome = doc->save(false);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->kind, Document::SaveOutcome::Kind::Conflict);
  EXPECT_EQ(outcome->diskText, theirs);
  EXPECT_EQ(readText(song), theirs);

  // Keep mine: written over it, asked.
  ASSERT_EQ(doc->save(true)->kind, Document::SaveOutcome::Kind::Saved);
  EXPECT_EQ(readText(song), mine);

  // Take theirs: their text as a new state, and undo gives mine back.
  writeText(song, theirs);
  // Nothing has changed since the last save, so the file is not written even though it differs on
  // disk.
  ASSERT_EQ(doc->save(false)->kind, Document::SaveOutcome::Kind::Unchanged);  // nothing of mine
  ASSERT_TRUE(request(*doc, request::SetCells{0, {{0, 1, 0, 62}}}).ok());
  const std::string mine2 = doc->text();
  ASSERT_EQ(doc->save(false)->kind, Document::SaveOutcome::Kind::Conflict);
  // The disk's text becomes a new state in the history, not dirty, and the disk is left untouched.
  ASSERT_TRUE(doc->takeDiskVersion().ok());
  EXPECT_EQ(doc->text(), theirs);
  EXPECT_FALSE(doc->dirty());
  // Undo goes back from the disk's text to the unsaved edit made before it.
  ASSERT_TRUE(doc->undo().ok());
  EXPECT_EQ(doc->text(), mine2);
  EXPECT_EQ(readText(song), theirs);
}

TEST_F(TempDir, UnsavedEditsLiveInTheRecoveryFileUntilSavedAndAreOfferedNextTime) {
  const fs::path song = copyOf("songs/examples/minimal.yaml", "x.yaml");
  // The recovery file lives beside the song, named after it with a leading dot and the suffix
  // ".studio~".
  const fs::path recovery = dir_ / ".x.yaml.studio~";
  const std::string original = readText(song);
  std::string edited;
  {
    auto doc = open(song);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->file().recoveryPath(), recovery.string());
    // The keeper is handed what the document wants done with the recovery file through want, and
    // flush carries it out before the test checks the file.
    RecoveryKeeper keeper(doc->file(), nullptr, std::chrono::milliseconds(20));
    // Before any edit, the wish does not lead to a file being written.
    keeper.want(doc->recoveryWish());  // nothing to keep yet
    keeper.flush();
    EXPECT_FALSE(fs::exists(recovery));
    ASSERT_TRUE(request(*doc, request::SetCells{0, {{0, 5, 0, 70}}}).ok());
    keeper.want(doc->recoveryWish());
    keeper.flush();
    EXPECT_EQ(readText(recovery), doc->text());
    ASSERT_TRUE(doc->save(false).ok());
    keeper.want(doc->recoveryWish());
    keeper.flush();
    EXPECT_FALSE(fs::exists(recovery));
    // An edit, and the studio stops without saving: the keeper writes it on its way out.
    ASSERT_TRUE(request(*doc, request::SetCells{0, {{0, 6, 0, 71}}}).ok());
    edited = doc->text();
    keeper.want(doc->recoveryWish());
  }
  // The keeper left scope with an edit wished but not flushed; the file holds it all the same, and
  // the song file is unchanged.
  EXPECT_EQ(readText(recovery), edited);
  EXPECT_NE(readText(song), edited);

  // The next start offers it; nothing changes the song until the author answers.
  {
    auto doc = open(song);
    // The recovery text differs from the file, so opening offers it. Until recover is called, the
    // wish is Leave, edits are refused with "restore or discard" and saving fails.
    ASSERT_TRUE(doc && doc->pendingRecovery());
    EXPECT_EQ(doc->pendingRecovery()->text, edited);
    EXPECT_GT(doc->pendingRecovery()->modifiedMs, 0);
    EXPECT_EQ(doc->recoveryWish().kind, Document::RecoveryWish::Kind::Leave);
    EXPECT_NE(request(*doc, request::SetCells{0, {{0, 7, 0, 72}}})
                  .message()
                  .find("restore or "
                        "discard"),
              std::string::npos);
    EXPECT_FALSE(doc->save(false).ok());
    // Restoring puts the recovered text in as an unsaved edit on top of the file's text, so the
    // wish becomes Write and one undo gives the file's text back.
    ASSERT_TRUE(doc->recover(true).ok());
    EXPECT_EQ(doc->text(), edited);
    EXPECT_TRUE(doc->dirty());
    EXPECT_EQ(doc->recoveryWish().kind, Document::RecoveryWish::Kind::Write);
    ASSERT_TRUE(doc->undo().ok());  // the file's text again
    EXPECT_EQ(doc->text(), readText(song));
  }
  // Declined, the file goes; one that holds the song's own text goes unasked.
  {
    auto doc = open(song);
    ASSERT_TRUE(doc && doc->pendingRecovery());
    ASSERT_TRUE(doc->recover(false).ok());
    EXPECT_FALSE(fs::exists(recovery));
  }
  // A recovery file holding exactly the song's text is removed when the document opens, and
  // nothing is offered.
  writeText(recovery, readText(song));
  {
    auto doc = open(song);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->pendingRecovery());
    EXPECT_FALSE(fs::exists(recovery));
  }
}

TEST_F(TempDir, AMissingFileStartsFromTheTemplateAndIsWrittenOnlyBySaving) {
  const fs::path song = dir_ / "new.yaml";
  auto doc = open(song);
  ASSERT_TRUE(doc && doc->compiles());
  // The document counts as new and dirty, but the file exists only once it is saved.
  EXPECT_TRUE(doc->newFile());
  EXPECT_TRUE(doc->dirty());
  EXPECT_EQ(doc->text(), newSongTemplate());
  // The untouched template has nothing worth recovering, so the wish is Remove until the first
  // edit.
  EXPECT_EQ(doc->recoveryWish().kind, Document::RecoveryWish::Kind::Remove);  // untouched
  EXPECT_FALSE(fs::exists(song));
  ASSERT_TRUE(request(*doc, request::SetCells{0, {{0, 2, 0, 49}}}).ok());
  EXPECT_EQ(doc->recoveryWish().kind, Document::RecoveryWish::Kind::Write);
  EXPECT_EQ(doc->save(false)->kind, Document::SaveOutcome::Kind::Saved);
  EXPECT_EQ(readText(song), doc->text());
  EXPECT_FALSE(doc->newFile());
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(doc->recoveryWish().kind, Document::RecoveryWish::Kind::Remove);
}

TEST_F(TempDir, SavingWritesThroughALinkAndKeepsThePermissions) {
  const fs::path target = copyOf("songs/examples/minimal.yaml", "real.yaml");
  // These permissions are not the ones a newly created file would usually get, so keeping them
  // shows the file's mode survives the save.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path link = dir_ / "link.yaml";
  // The link target is relative to the link's own directory.
  fs::create_symlink(target.filename(), link);
  auto doc = open(link);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(request(*doc, request::SetCells{0, {{0, 1, 0, 60}}}).ok());
  ASSERT_EQ(doc->save(false)->kind, Document::SaveOutcome::Kind::Saved);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readText(target), doc->text());
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file is left beside it.
  int files = 0;
  // is_regular_file follows the link, so the link is left out by !is_symlink, and only the target
  // counts as a regular file.
  for (const auto& e : fs::directory_iterator(dir_))
    files += e.is_regular_file() && !e.is_symlink() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

// ---- The studio's messages ---------------------------------------------------------------------

// A page's connection as the Studio sees it: what was sent to it.
class FakeClient final : public Client {
 public:
  // Stores each text message parsed as JSON and wakes any waiter; the mutex is there because
  // messages can arrive from threads other than the test's.
  bool sendText(std::string_view text) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(json::parse(text));
    changed_.notify_all();
    return true;
  }
  // Only counts binary chunks; their content is not kept.
  bool sendBinary(const std::vector<uint8_t>&) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++chunks_;
    changed_.notify_all();
    return true;
  }
  // The newest message of the type, or of any type when none is given; an empty type or no match
  // gives null JSON.
  json last(const std::string& type = "") {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = texts_.rbegin(); it != texts_.rend(); ++it)
      if (type.empty() || (*it)["type"] == type) return *it;
    return json();
  }
  int count(const std::string& type) {
    const std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const json& t : texts_) n += t["type"] == type ? 1 : 0;
    return n;
  }
  // Blocks until at least n binary chunks have arrived, with no time limit.
  void waitForChunks(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return chunks_ >= n; });
  }
  // The export's answer once it is done or failed (null after two minutes).
  json waitForExport(int number) {
    std::unique_lock<std::mutex> lock(mutex_);
    json found;
    // Each check scans every message, so the latest finished answer with that export number is
    // returned.
    changed_.wait_for(lock, std::chrono::seconds(120), [&] {
      for (const json& t : texts_)
        if (t["type"] == "export" && t["export"] == number && t["state"] != "running") found = t;
      return !found.is_null();
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> texts_;
  int chunks_ = 0;
};

// Blocks of silence at no position.
class SilentSource final : public BlockSource {
 public:
  // Hands the sink count blocks of zeros, each at a default position.
  Status render(int count, BlockSink& sink) override {
    const float mix[BLOCK_SAMPLES] = {};
    for (int i = 0; i < count; ++i) sink.block(mix, BlockPosition{});
    return Status();
  }
  // Order positions below 3 are accepted and any other is refused with "no such position"; the
  // studio passes that message on to the page.
  Status play(const PlayRange& r) override {
    return r.from.orderPos < 3 ? Status() : Status::invalid("no such position");
  }
  void stop() override {}
};

// start builds the parts in order: the document, then a live session from its compiled bytes and
// labels, then the studio holding the source, the session and the document.
class StudioFixture : public TempDir {
 protected:
  void start(const char* song) {
    file_ = copyOf(song);
    // Without a clock argument, the document's edit timing is the document's own concern.
    auto doc = Document::open(file_.string());
    ASSERT_TRUE(doc.ok());
    doc_ = std::move(*doc);
    const auto& c = doc_->song()->compiled();
    LiveOptions options;
    options.workerCount = 2;
    // The session takes the compiled song's track and module names as labels.
    auto session = LiveSession::open(c.bytes, SongLabels{c.trackNames, c.moduleNames}, options);
    ASSERT_TRUE(session.ok());
    session_ = std::move(*session);
    StudioParts parts{source_, *session_, *doc_};
    parts.exportWorkers = 2;
    studio_ = std::make_unique<Studio>(parts);
  }
  // settle runs after each message, so the replies are there by the time the test looks for them.
  void send(Client& page, const std::string& text) {
    studio_->message(page, text);
    studio_->settle();
  }
  // The studio is destroyed before the directory is removed, because it holds the document and
  // session that work on files in it.
  void TearDown() override {
    studio_.reset();
    TempDir::TearDown();
  }
  fs::path file_;
  SilentSource source_;
  std::unique_ptr<Document> doc_;
  std::unique_ptr<LiveSession> session_;
  std::unique_ptr<Studio> studio_;
};

TEST_F(StudioFixture, APageGetsTheStateAndEachChangeAndIsToldWhyARequestIsRefused) {
  start("songs/examples/minimal.yaml");
  FakeClient page;
  studio_->connected(page);
  studio_->settle();
  // Connecting sends the full state: revision 1, the file's text, and the song model with the
  // file's name.
  const json first = page.last("state");
  EXPECT_EQ(first["revision"], 1);
  EXPECT_EQ(first["text"], readText(file_));
  EXPECT_EQ(first["dirty"], false);
  EXPECT_EQ(first["compiles"], true);
  EXPECT_EQ(first["song"]["form"], "combined");
  EXPECT_EQ(first["song"]["file"], "minimal.yaml");

  // A cell edit brings a new state with the song model already showing the new note.
  send(page, R"({"type":"set-cells","position":0,"cells":[[0,1,0,58]]})");
  json s = page.last("state");
  EXPECT_EQ(s["revision"], 2);
  EXPECT_EQ(s["dirty"], true);
  EXPECT_EQ(s["canUndo"], true);
  EXPECT_EQ(s["song"]["patterns"][0]["intro"]["notes"][0][1], 58);

  // Refused by the song: the reply names the message and its id, and no state follows.
  send(page, R"({"type":"set-cells","position":0,"cells":[[5,1,0,58]],"id":12})");
  // The error names the message type and echoes its id; no new state is sent, so the state count
  // stays at 2.
  const json e = page.last("error");
  EXPECT_EQ(e["inReplyTo"], "set-cells");
  EXPECT_EQ(e["id"], 12);
  EXPECT_NE(e["message"].get<std::string>().find("the song has 3 tracks"), std::string::npos);
  EXPECT_EQ(page.count("state"), 2);

  // A text edit at a stale revision: refused, and the page gets the state to start again from.
  send(page, R"({"type":"text-edit","revision":1,"from":0,"to":0,"insert":"#"})");
  // A stale revision brings the current state marked resync, still at revision 2.
  EXPECT_EQ(page.last("state")["resync"], true);
  EXPECT_EQ(page.last("state")["revision"], 2);
  // A comment changes the text, not the song: the state comes without the song model.
  send(page, R"({"type":"text-edit","revision":2,"from":0,"to":0,"insert":"# mine\n"})");
  // The comment changes the text but not the compiled song, so the state leaves the song model
  // out.
  s = page.last("state");
  EXPECT_EQ(s["revision"], 3);
  EXPECT_FALSE(s.contains("song"));
  // An error typed into the text: located, and the song model stays the last good one.
  const std::string text = doc_->text();
  // Adding 15 to the offset of "rows_per_beat: 4" lands on the "4", which is then replaced with
  // "x".
  const int64_t at = utf16Length(text.substr(0, text.find("rows_per_beat: 4") + 15));
  send(page, R"({"type":"text-edit","revision":3,"from":)" + std::to_string(at) +
                 ",\"to\":" + std::to_string(at + 1) + R"(,"insert":"x"})");
  s = page.last("state");
  EXPECT_EQ(s["compiles"], false);
  EXPECT_FALSE(s.contains("song"));
  ASSERT_FALSE(s["diagnostics"].empty());
  // The line is 1-based: the comment added one line above the error.
  EXPECT_EQ(s["diagnostics"][0]["line"], 6);  // the comment added a line
  EXPECT_EQ(s["diagnostics"][0]["warning"], false);
  // The diagnostic's range is in UTF-16 units, the same offsets the edit was sent with.
  EXPECT_EQ(s["diagnostics"][0]["from"], at);  // the value, in the page's offsets
  EXPECT_EQ(s["diagnostics"][0]["to"], at + 1);
  // Undo takes out the bad edit, and the text compiles again.
  send(page, R"({"type":"undo"})");
  EXPECT_EQ(page.last("state")["compiles"], true);

  // The page gets a "saved" reply saying the file was written, followed by a clean state.
  send(page, R"({"type":"save"})");
  EXPECT_EQ(page.last("saved")["written"], true);
  EXPECT_EQ(page.last("state")["dirty"], false);
  EXPECT_EQ(readText(file_), doc_->text());
  studio_->disconnected(page);
}

// The file is changed behind the studio's back after an edit, so saving brings a conflict carrying
// the disk's text; keeping theirs makes that text current and clean.
TEST_F(StudioFixture, AConflictIsToldWithTheDisksTextAndResolvedAsTheAuthorSays) {
  start("songs/examples/minimal.yaml");
  FakeClient page;
  studio_->connected(page);
  send(page, R"({"type":"set-cells","position":0,"cells":[[0,1,0,58]]})");
  const std::string theirs = readText(file_) + "# theirs\n";
  writeText(file_, theirs);
  send(page, R"({"type":"save"})");
  EXPECT_EQ(page.last("conflict")["diskText"], theirs);
  EXPECT_EQ(readText(file_), theirs);
  send(page, R"({"type":"resolve-conflict","keep":"theirs"})");
  EXPECT_EQ(page.last("state")["text"], theirs);
  EXPECT_EQ(page.last("state")["dirty"], false);
  studio_->disconnected(page);
}

TEST_F(StudioFixture, TheNewestPageDrivesAndTheOlderIsToldAndRefused) {
  start("songs/examples/minimal.yaml");
  FakeClient first, second;
  studio_->connected(first);
  // The hello message is sent as soon as the page connects.
  EXPECT_EQ(first.last("hello")["protocol"], 2);
  // A "played" message before "audio-start" is refused because no audio stream is running.
  studio_->message(first, R"({"type":"played","frame":0})");
  EXPECT_EQ(first.last("error")["message"], "no audio stream: send audio-start first");
  // Starting audio makes the studio send binary chunks; waiting for two shows the stream is
  // running.
  studio_->message(first, R"({"type":"audio-start","sampleRate":44100})");
  first.waitForChunks(2);
  studio_->message(first, R"({"type":"audio-start","sampleRate":44100})");
  EXPECT_EQ(first.last("error")["message"], "the audio stream is already running");

  // The newer page takes over, and the older one is told with an error.
  studio_->connected(second);  // a reload, or a second tab
  EXPECT_NE(first.last("error")["message"].get<std::string>().find("another page has taken over"),
            std::string::npos);
  // After the takeover, every request from the older page is refused with the type and id it was
  // sent with.
  send(first, R"({"type":"play","id":4})");
  EXPECT_EQ(first.last("error")["inReplyTo"], "play");
  EXPECT_EQ(first.last("error")["id"], 4);
  send(first, R"({"type":"undo","id":5})");
  EXPECT_EQ(first.last("error")["id"], 5);
  // The newer page can play from order position 1, row 2, and the transport reply echoes that
  // range.
  send(second, R"({"type":"play","from":{"position":1,"row":2},"fresh":true})");
  EXPECT_EQ(second.last("transport")["playing"], true);
  EXPECT_EQ(second.last("transport")["range"]["from"]["position"], 1);
  // Position 5 is refused by the source, and its message reaches the page as is.
  send(second, R"({"type":"play","from":{"position":5,"row":0}})");
  EXPECT_EQ(second.last("error")["message"], "no such position");
  // Track 7 does not exist in the song, so note-on is refused.
  send(second, R"({"type":"note-on","track":7,"note":58})");
  EXPECT_EQ(second.last("error")["inReplyTo"], "note-on");
  studio_->message(second, R"({"type":"audio-start","sampleRate":44100})");
  second.waitForChunks(2);
  // Disconnecting the pages, the newer last, ends the audio stream before the clients go away.
  studio_->disconnected(first);
  studio_->disconnected(second);  // ends the stream before the client goes
}

// This test builds its own Studio with the fourth StudioParts field true, so the fixture's studio_
// stays null. The hello reports "device", and a request to stream audio to the page is refused
// with a message about the sound device.
TEST_F(StudioFixture, WithTheSoundDeviceNoAudioIsStreamedToThePage) {
  file_ = copyOf("songs/examples/minimal.yaml");
  auto doc = Document::open(file_.string());
  ASSERT_TRUE(doc.ok());
  const auto& c = (*doc)->song()->compiled();
  auto session = LiveSession::open(c.bytes);
  ASSERT_TRUE(session.ok());
  Studio studio(StudioParts{source_, **session, **doc, true});
  FakeClient page;
  studio.connected(page);
  EXPECT_EQ(page.last("hello")["audio"], "device");
  studio.message(page, R"({"type":"audio-start","sampleRate":44100})");
  EXPECT_NE(page.last("error")["message"].get<std::string>().find("sound device"),
            std::string::npos);
  studio.disconnected(page);
}

TEST_F(StudioFixture, AnExportHasTheBytesOfSongtoolRenderWithTheSameOptions) {
  start("songs/examples/minimal.yaml");
  FakeClient page;
  studio_->connected(page);
  // An unsaved edit is exported as it plays.
  send(page, R"({"type":"set-cells","position":1,"cells":[[0,2,0,60]]})");
  // The export covers position 1 row 2 to position 2 row 3, and its file name carries that range
  // as "1.2-2.3".
  send(
      page,
      R"({"type":"export","what":"wav","from":{"position":1,"row":2},"to":{"position":2,"row":3}})");
  EXPECT_EQ(page.last("export")["state"], "running");
  const json done = page.waitForExport(1);
  ASSERT_EQ(done["state"], "done") << done.dump();
  ASSERT_EQ(done["files"].size(), 1u);
  // The first reply says the export is running; the final one comes later from the export workers.
  EXPECT_EQ(done["files"][0]["name"], "minimal_1.2-2.3.wav");
  const auto download = studio_->download(done["files"][0]["id"].get<std::string>());
  ASSERT_TRUE(download.has_value());
  // A download is looked up only by an id the export gave out, so a path-like string finds
  // nothing.
  EXPECT_FALSE(studio_->download("../../etc/passwd").has_value());

  // The edited text is written to a separate file and rendered with the same section, so the
  // export has to match what songtool renders from that text byte for byte.
  const fs::path edited = dir_ / "edited.yaml";
  writeText(edited, doc_->text());
  songtool::RenderRequest r;
  r.format = songtool::RenderFormat::Wav;
  r.length = songtool::RenderLength::Section;
  r.section.from = 1;
  r.section.fromRow = 2;
  r.section.to = 2;
  r.section.toRow = 3;
  std::stringstream out, err;
  ASSERT_EQ(songtool::renderCommand(edited.string(), r, (dir_ / "cli.wav").string(), out, err), 0)
      << err.str();
  const std::string exported = readText(download->path);
  EXPECT_EQ(exported.size(), done["files"][0]["bytes"].get<size_t>());
  EXPECT_TRUE(exported == readText(dir_ / "cli.wav")) << "the export differs from the render";

  // A stems export gives one file per playing track plus the output, named after the song.
  send(page, R"({"type":"export","what":"stems"})");
  const json stems = page.waitForExport(2);
  ASSERT_EQ(stems["state"], "done") << stems.dump();
  ASSERT_EQ(stems["files"].size(), 3u);  // lead, arp, and the output
  EXPECT_EQ(stems["files"][2]["name"], "minimal_output.wav");
  // Rows the song does not have: the render's own message.
  send(page, R"({"type":"export","what":"picture","from":{"position":7,"row":0}})");
  // Exports are numbered in the order they are requested, so this is 3. A start position the song
  // lacks ends the export as failed, with the render's own message.
  const json refused = page.waitForExport(3);
  EXPECT_EQ(refused["state"], "failed");
  EXPECT_FALSE(refused["message"].get<std::string>().empty());
  studio_->disconnected(page);
}

}  // namespace
}  // namespace corv::studio

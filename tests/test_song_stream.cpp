// The song stream: BitReader rules, the stream layout walked byte by byte, the decoder's rejection
// of streams that do not fit the song model, and the encoder as the decoder's exact inverse.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/graph/instrument.h"
#include "engine/graph/worker_pool.h"
#include "engine/modules/filter.h"
#include "engine/modules/kinds.h"
#include "engine/modules/routing.h"
#include "engine/song/bit_reader.h"
#include "engine/song/param_fields.h"
#include "engine/song/stream_codec.h"
#include "engine/song/stream_error.h"
#include "tests/fixtures/result_value.h"

namespace corv {
namespace {

// ---- BitReader ----

struct ReadCase {
  // The count asked for; the reader rounds it up to whole bytes.
  int bits;
  std::vector<uint8_t> bytes;
  int32_t expected;
  // Expected cursor after the read, in bits but always a multiple of 8 in these cases.
  int32_t cursorAfter;  // in bits
};

// Each read takes the asked bit count rounded up to whole bytes, least significant byte first,
// with no masking: 9 bits read 0x34 then 0x12 as 0x1234 and move the cursor to 16.
TEST(BitReader, ReadsWholeBytesLittleEndianUnmasked) {
  const ReadCase cases[] = {
      {0, {0xAB}, 0, 0},           // reads nothing
      {1, {0xAB, 0x01}, 0xAB, 8},  // the whole byte, not one bit
      {7, {0xFF}, 0xFF, 8},
      {8, {0xAB, 0x01}, 0xAB, 8},
      {9, {0x34, 0x12, 0x99}, 0x1234, 16},  // first byte least significant
      {16, {0x34, 0x12, 0x99}, 0x1234, 16},
      {17, {0x56, 0x34, 0x12, 0x99}, 0x123456, 24},
      {24, {0x56, 0x34, 0x12}, 0x123456, 24},
      {25, {0x78, 0x56, 0x34, 0x12}, 0x12345678, 32},
      {32, {0xFF, 0xFF, 0xFF, 0xFF}, -1, 32},  // signed 32-bit result
      {32, {0x00, 0x00, 0x00, 0x80}, INT32_MIN, 32},
  };
  // A fresh reader for each case, so every read starts at byte 0.
  for (const ReadCase& c : cases) {
    BitReader r(c.bytes);
    EXPECT_EQ(r.readBits(c.bits), c.expected) << c.bits << " bits";
    EXPECT_EQ(r.cursor(), c.cursorAfter) << c.bits << " bits";
  }
}

// Each byte is one zigzag value: even n gives n/2 and odd n gives -(n+1)/2, so 0x10 gives 8, 0xFE
// gives 127 and 0xFF gives -128.
TEST(BitReader, ZigzagTable) {
  const std::vector<uint8_t> bytes = {0x00, 0x01, 0x02, 0x03, 0x10, 0xFE, 0xFF};
  const int32_t expected[] = {0, -1, 1, -2, 8, 127, -128};
  BitReader r(bytes);
  for (int32_t e : expected) EXPECT_EQ(r.readZigzag(), e);
  // Seven values from seven bytes leaves the reader at the end.
  EXPECT_TRUE(r.atEnd());
}

TEST(BitReader, ReadingPastTheEndNamesTheFieldAndOffset) {
  const std::vector<uint8_t> bytes = {1, 2, 3};
  BitReader r(bytes);
  // Consumes byte 0, so the next field starts at byte offset 1.
  r.readBits(8);
  try {
    // 24 bits need three bytes but only two remain; the error names the field and the offset where
    // it started.
    r.readBits(24, "cutoff");
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_STREQ(e.what(), "stream ends inside cutoff at byte offset 1");
    EXPECT_EQ(e.offset(), 1);
    // Running out of bytes is not a format error; the decoder tests below see it as InvalidData.
    EXPECT_FALSE(e.badFormat());
  }
  EXPECT_EQ(r.cursor(), 8);  // a failed read consumes nothing
  // After the failed read the remaining bytes 2 and 3 still read as 0x0302.
  EXPECT_EQ(r.readBits(16), 0x0302);
  EXPECT_THROW(r.readZigzag(), StreamError);
  EXPECT_EQ(r.readBits(0), 0);  // reading nothing at the end is fine
}

TEST(BitReader, CursorStackHoldsThirtyTwoEntries) {
  const std::vector<uint8_t> bytes = {10, 20, 30};
  BitReader r(bytes);
  r.readBits(8);
  // Pushing saves the cursor (8) and moves to 0; popping returns to the saved cursor.
  r.pushCursor();
  EXPECT_EQ(r.cursor(), 0);
  EXPECT_EQ(r.readBits(8), 10);
  r.readBits(8);
  r.popCursor();
  EXPECT_EQ(r.cursor(), 8);
  EXPECT_EQ(r.readBits(8), 20);

  // 32 saved cursors fit; the 33rd push throws.
  for (int i = 0; i < 32; ++i) r.pushCursor();
  EXPECT_THROW(r.pushCursor(), StreamError);
  for (int i = 0; i < 32; ++i) r.popCursor();
  // Popping all 32 returns to 16, the cursor when the first of them was pushed.
  EXPECT_EQ(r.cursor(), 16);
  // Popping with nothing saved throws.
  EXPECT_THROW(r.popCursor(), StreamError);
}

// ---- The stream layout ----

// A small stream written out by hand, section by section, so that the decoder is checked against
// the layout itself and not only against the encoder.
const std::vector<uint8_t> kFixture = {
    // header: ticksPerRow, rowsPerBeat, trackCount, orderLength, masterTrack
    6,
    4,
    2,
    2,
    1,
    // order list: patterns 0 and 2, so 3 patterns (pattern 1 is never played but is stored)
    0,
    2,
    // track 0: 1 note column, 1 control column with key 5, volume 255
    1,
    1,
    5,
    255,
    // track 1: no columns, volume 128
    0,
    0,
    128,
    // track 0 instrument: format 2, 3 modules
    2,
    3,
    // module 0, Output: kind byte 0, eight 1-byte fields
    0,
    1,
    2,
    3,
    4,
    1,
    0,
    1,
    0,
    // module 1, Constant: kind byte 12, a 4-byte field (raw 2147483647 + 1000)
    12,
    0xE7,
    0x03,
    0x00,
    0x80,
    // module 2, Filter: kind byte 4
    4,
    1,  // type, 1 byte
    0x10,
    0x27,  // cutoff 0..10000, 2 bytes
    0x10,
    0x64,
    0x00,
    0x10,
    0x27,  // automatable: key byte 16 (key 8), low 100, high 10000
    50,    // resonance 0..99, 1 byte
    0x01,
    0x00,
    0x00,
    0xFF,
    0xFF,  // key byte 1 (key -1), low 0, high 65535
    0x20,
    0x4E,  // cutoff modulation depth -10000..10000, 2 bytes
    100,   // resonance modulation depth, 1 byte
    // links: module 0 <- 1, 2; module 1 <- nothing; module 2 <- itself and 7 (beyond the count)
    1,
    2,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    2,
    7,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // track 1 instrument: format 3 is accepted with no modules
    3,
    0,
    // row counts of patterns 0, 1, 2
    2,
    1,
    0,
    // notes: track 0 column 0: pattern 0 rows 0-1, pattern 1 row 0; track 1 has no columns
    58,
    97,
    127,
    // controls: track 0 column 0: pattern 0 rows 0-1, pattern 1 row 0 (type, value)
    2,
    200,
    7,
    3,
    10,
    255,
    // step tables: 2; table 0 has voiceRows 0, so no steps whatever its stepCount
    2,
    5,
    0,
    4,
    // table 1: 2 steps, 1 voice row, 2 steps per beat; steps (held, semitone, octave)
    2,
    1,
    2,
    0,
    0xFE,
    0x01,
    11,
    0xFF,
    0x02,
};

// Each section of the hand-written fixture is checked field by field against the values its layout
// comments give.
TEST(SongStream, DecodesEverySectionOfTheFixture) {
  const SongDescription s = valueOrFail(decodeSong(kFixture));
  EXPECT_EQ(s.ticksPerRow, 6);
  EXPECT_EQ(s.rowsPerBeat, 4);
  EXPECT_EQ(s.masterTrack, 1);
  EXPECT_EQ(s.orderList, (std::vector<uint8_t>{0, 2}));
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_EQ(s.tracks[0].noteColumns, 1);
  EXPECT_EQ(s.tracks[0].controlKeys, std::vector<uint8_t>{5});
  EXPECT_EQ(s.tracks[0].volume, 255);
  EXPECT_EQ(s.tracks[1].volume, 128);

  const InstrumentDesc& inst = s.tracks[0].instrument;
  EXPECT_EQ(inst.format, 2);
  ASSERT_EQ(inst.modules.size(), 3u);
  EXPECT_EQ(inst.modules[0].kind, KIND_OUTPUT);
  EXPECT_EQ(inst.modules[0].params[3].raw, 4u);
  EXPECT_EQ(inst.modules[1].kind, KIND_CONSTANT);
  EXPECT_EQ(inst.modules[1].params[0].raw, 2147483647u + 1000u);
  const ModuleDesc& filter = inst.modules[2];
  EXPECT_EQ(filter.kind, KIND_FILTER);
  ASSERT_EQ(filter.params.size(), 5u);
  EXPECT_EQ(filter.params[1].raw, 10000u);
  // Automation keys are read as zigzag bytes: key byte 16 gives 8 and key byte 1 gives -1.
  EXPECT_EQ(filter.params[1].key, 8);
  EXPECT_EQ(filter.params[1].low, 100);
  EXPECT_EQ(filter.params[1].high, 10000);
  EXPECT_EQ(filter.params[2].key, -1);
  EXPECT_EQ(filter.params[2].high, 65535);
  // The raw value is the stored unsigned number, not the signed depth it stands for.
  EXPECT_EQ(filter.params[3].raw, 20000u);
  EXPECT_EQ(filter.params[4].raw, 100u);
  EXPECT_EQ(inst.modules[0].links[1], 2);
  EXPECT_EQ(filter.links[0], 2);
  // Link 7 is kept though the instrument has three modules; the decoder does not check links
  // against the module count.
  EXPECT_EQ(filter.links[1], 7);
  EXPECT_EQ(s.tracks[1].instrument.format, 3);
  EXPECT_TRUE(s.tracks[1].instrument.modules.empty());

  // Three patterns are decoded because the highest order entry is 2, even though pattern 1 is
  // never played.
  ASSERT_EQ(s.patternCount(), 3);
  ASSERT_EQ(s.patterns.size(), 3u);
  EXPECT_EQ(s.patterns[0].rowCount, 2);
  EXPECT_EQ(s.patterns[1].rowCount, 1);
  // A pattern of zero rows is kept and reads no cells.
  EXPECT_EQ(s.patterns[2].rowCount, 0);
  EXPECT_EQ(s.patterns[0].note(0, 0, 0), 58);
  EXPECT_EQ(s.patterns[0].note(0, 0, 1), 97);
  EXPECT_EQ(s.patterns[1].note(0, 0, 0), 127);
  EXPECT_EQ(s.patterns[0].control(0, 0, 1).type, 7);
  EXPECT_EQ(s.patterns[0].control(0, 0, 1).value, 3);
  EXPECT_EQ(s.patterns[1].control(0, 0, 0).value, 255);

  ASSERT_EQ(s.tables.size(), 2u);
  EXPECT_EQ(s.tables[0].stepCount, 5);
  EXPECT_EQ(s.tables[0].voiceRows, 0);
  EXPECT_EQ(s.tables[0].stepsPerBeat, 4);
  const ArpTableDesc& t1 = s.tables[1];
  // Steps are stored as held, semitone, octave; semitone 0xFE and octave 0x01 read as zigzag give
  // 127 and -1.
  EXPECT_EQ(t1.step(0, 0).semitone, 127);
  EXPECT_EQ(t1.step(0, 0).octave, -1);
  EXPECT_EQ(t1.step(0, 1).heldIndex, 11);
  EXPECT_EQ(t1.step(0, 1).semitone, -128);
  EXPECT_EQ(t1.step(0, 1).octave, 1);
}

TEST(SongStream, EveryShortenedStreamEndsInsideAField) {
  // Cutting the fixture anywhere leaves some field unfinished, including the very last byte.
  for (size_t n = 0; n < kFixture.size(); ++n) {
    const std::vector<uint8_t> prefix(kFixture.begin(), kFixture.begin() + n);
    const auto decoded = decodeSong(prefix);
    ASSERT_FALSE(decoded.ok()) << "a stream of " << n << " bytes was accepted";
    const Status& e = decoded.status();
    EXPECT_EQ(e.message().rfind("stream ends inside ", 0), 0u) << e.toString();
    // The offset is where the unfinished field began, so a cut inside a multi-byte field reports a
    // position before n.
    EXPECT_LE(e.position().byteOffset, static_cast<long>(n)) << e.toString();
    EXPECT_EQ(e.code(), StatusCode::InvalidData);
  }
}

TEST(SongStream, NamesTheUnfinishedField) {
  struct Case {
    size_t length;
    std::string message;
  };
  // Offsets follow from the layout: header 0-4, order 5-6, track settings 7-13, format and count
  // 14-15, module 0 at 16-24, module 1 kind 25 and its 4-byte parameter at 26, module 2 kind 30,
  // type 31, cutoff 32-33, key 34, low 35-36, high 37-38.
  const Case cases[] = {
      {3, "stream ends inside orderLength at byte offset 3"},
      {6, "stream ends inside order position 1 at byte offset 6"},
      {27, "stream ends inside track 0 instrument module 1 parameter 0 at byte offset 26"},
      {34,
       "stream ends inside track 0 instrument module 2 parameter 1 automation key at byte offset "
       "34"},
      {38,
       "stream ends inside track 0 instrument module 2 parameter 1 automation high at byte offset "
       "37"},
      {kFixture.size() - 1, "stream ends inside table 1 voice row 0 step 1 octave at byte offset " +
                                std::to_string(kFixture.size() - 1)},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> prefix(kFixture.begin(), kFixture.begin() + c.length);
    EXPECT_EQ(decodeSong(prefix).status().toString(), c.message) << c.length;
  }
}

TEST(SongStream, RejectsTrailingBytes) {
  std::vector<uint8_t> longer = kFixture;
  // One zero byte after the last table is reported at the offset where it lies.
  longer.push_back(0);
  const Status e = decodeSong(longer).status();
  ASSERT_FALSE(e.ok()) << "accepted";
  EXPECT_EQ(e.position().byteOffset, static_cast<long>(kFixture.size()));
  EXPECT_NE(e.message().find("1 trailing byte after the last step table"), std::string::npos)
      << e.toString();
}

TEST(SongStream, EncoderGivesTheFixtureBytesBack) {
  // Decoding the fixture and encoding again must give the same bytes, so the encoder follows the
  // layout exactly.
  EXPECT_EQ(encodeSong(valueOrFail(decodeSong(kFixture))), kFixture);
}

// ---- Capacities ----

struct Rejection {
  // Names the case in failure messages.
  const char* name;
  // Mutates a description decoded from the fixture; the encoder writes the bad value as it is.
  std::function<void(SongDescription&)> change;
  const char* fragment;  // expected in the message
  // The byte at the reported offset must be the offending value, which pins the offset to the
  // field at fault.
  uint8_t badByte;       // the byte found at the reported offset
};

TEST(SongStream, RejectsWhatTheSongModelCannotHold) {
  // Pads the track list with default tracks up to n.
  auto addTracks = [](SongDescription& s, int n) {
    while (static_cast<int>(s.tracks.size()) < n) s.tracks.push_back(TrackDesc{});
  };
  const Rejection cases[] = {
      {"ticksPerRow", [](SongDescription& s) { s.ticksPerRow = 0; },
       "ticksPerRow 0 is outside 1..255", 0},
      {"rowsPerBeat", [](SongDescription& s) { s.rowsPerBeat = 0; },
       "rowsPerBeat 0 is outside 1..255", 0},
      {"no tracks", [](SongDescription& s) { s.tracks.clear(); }, "trackCount 0 is outside 1..32",
       0},
      {"33 tracks", [&](SongDescription& s) { addTracks(s, 33); }, "trackCount 33 is outside 1..32",
       33},
      {"no order", [](SongDescription& s) { s.orderList.clear(); },
       "orderLength 0 is outside 1..99", 0},
      {"100 orders", [](SongDescription& s) { s.orderList.assign(100, 0); },
       "orderLength 100 is outside 1..99", 100},
      {"master beyond", [](SongDescription& s) { s.masterTrack = 2; },
       "masterTrack 2 is outside tracks 0..1", 2},
      {"master negative", [](SongDescription& s) { s.masterTrack = 0xFF; },
       "masterTrack -1 is outside tracks 0..1", 0xFF},
      {"pattern 64", [](SongDescription& s) { s.orderList[1] = 64; },
       "order position 1: pattern 64 exceeds 63", 64},
      {"note columns", [](SongDescription& s) { s.tracks[1].noteColumns = 9; },
       "track 1: noteColumns 9 exceeds 8", 9},
      {"control columns", [](SongDescription& s) { s.tracks[1].controlKeys.assign(9, 255); },
       "track 1: controlColumns 9 exceeds 8", 9},
      {"table count", [](SongDescription& s) { s.tables.resize(33); }, "table count 33 exceeds 32",
       33},
      {"voice rows", [](SongDescription& s) { s.tables[0].voiceRows = 9; },
       "table 0: voiceRows 9 exceeds 8", 9},
      {"held index 12", [](SongDescription& s) { s.tables[1].rows[0][1].heldIndex = 12; },
       "table 1 voice row 0 step 1: heldIndex 12 is outside 0..11", 12},
      {"held index -1", [](SongDescription& s) { s.tables[1].rows[0][0].heldIndex = -1; },
       "table 1 voice row 0 step 0: heldIndex -1 is outside 0..11", 0xFF},
      {"ticks control 0",
       [](SongDescription& s) {
         // Control type 7 sets ticks per row, and a value of 0 is rejected; the bad byte is the
         // value, 0.
         s.patterns[0].setControl(0, 0, 1, ControlCell{7, 0});
       },
       "control of track 0 pattern 0 column 0 row 1: ticksPerRow control with value 0", 0},
  };
  // Each case starts from a fresh fixture so that one mutation never leaks into the next.
  for (const Rejection& c : cases) {
    SongDescription s = valueOrFail(decodeSong(kFixture));
    c.change(s);
    const std::vector<uint8_t> bytes = encodeSong(s);
    const Status e = decodeSong(bytes).status();
    ASSERT_FALSE(e.ok()) << c.name << ": accepted";
    EXPECT_NE(e.message().find(c.fragment), std::string::npos) << c.name << ": " << e.toString();
    const long at = e.position().byteOffset;
    // The offset must land inside the encoded bytes before the byte there is compared.
    ASSERT_GE(at, 0) << c.name;
    ASSERT_LT(at, static_cast<long>(bytes.size())) << c.name;
    EXPECT_EQ(bytes[at], c.badByte) << c.name << ": " << e.toString();
    EXPECT_EQ(e.code(), StatusCode::InvalidData) << c.name;
  }
}

// Each limit must decode, and re-encoding the decoded song must give the same bytes.
TEST(SongStream, AcceptsTheLimitsOfEachCapacity) {
  const std::pair<const char*, std::function<void(SongDescription&)>> cases[] = {
      {"32 tracks, master 31",
       [](SongDescription& s) {
         s.tracks.resize(32);
         s.masterTrack = 31;
       }},
      {"99 orders of pattern 63", [](SongDescription& s) { s.orderList.assign(99, 63); }},
      {"8 note and 8 control columns",
       [](SongDescription& s) {
         s.tracks[1].noteColumns = 8;
         s.tracks[1].controlKeys.assign(8, 1);
         // Fills the last note column of row 0 of pattern 1, whose single row the fixture already
         // holds.
         s.patterns[1].setNote(1, 7, 0, 60);
       }},
      {"32 tables of 8 voice rows",
       [](SongDescription& s) {
         s.tables.resize(32);
         s.tables[31].voiceRows = 8;
         // 8 voice rows of 255 steps, the largest table the byte fields can describe.
         s.tables[31].stepCount = 255;
       }},
      {"ticks control 1",
       [](SongDescription& s) {
         // Value 1 is the smallest ticks-per-row control the decoder accepts.
         s.patterns[0].setControl(0, 0, 1, ControlCell{7, 1});
       }},
      {"zero rows everywhere",
       [](SongDescription& s) {
         // Zero-row patterns write and read no cells.
         for (PatternDesc& p : s.patterns) p.rowCount = 0;
       }},
  };
  for (const auto& [name, change] : cases) {
    SongDescription s = valueOrFail(decodeSong(kFixture));
    change(s);
    const std::vector<uint8_t> bytes = encodeSong(s);
    const auto back = decodeSong(bytes);
    ASSERT_TRUE(back.ok()) << name << ": " << back.status().toString();
    EXPECT_EQ(encodeSong(*back), bytes) << name;
  }
}

// ---- Instrument records ----

TEST(SongStream, BadFormatIsReportedAtTheFirstKindByte) {
  SongDescription s = valueOrFail(decodeSong(kFixture));
  // Track 0 has modules, so the wrong format is found when the first kind byte is read.
  s.tracks[0].instrument.format = 3;
  const std::vector<uint8_t> bytes = encodeSong(s);
  const Status e = decodeSong(bytes).status();
  EXPECT_EQ(e.code(), StatusCode::BadFormat) << e.toString();
  // Header 5, order list 2, track settings 4 + 3, then the format and count bytes.
  EXPECT_EQ(e.position().byteOffset, 16);
  EXPECT_NE(e.message().find("track 0 instrument: format byte 3 is not 2"), std::string::npos)
      << e.toString();
}

TEST(SongStream, BadFormatNeedsAModuleToBeFound) {
  // With no modules no kind byte is read, so the format is never checked.
  SongDescription s = valueOrFail(decodeSong(kFixture));
  // Format 0 is accepted and kept because no module is decoded to check it against.
  s.tracks[0].instrument.format = 0;
  s.tracks[0].instrument.modules.clear();
  EXPECT_EQ(valueOrFail(decodeSong(encodeSong(s))).tracks[0].instrument.format, 0);
}

TEST(SongStream, UnknownKindsReadNoParameters) {
  SongDescription s = valueOrFail(decodeSong(kFixture));
  ModuleDesc unknown;
  // No kind info exists for this code, so the decoder reads no parameter fields for it.
  unknown.kind = 767;
  unknown.links[0] = 1;
  s.tracks[0].instrument.modules.push_back(unknown);
  const std::vector<uint8_t> bytes = encodeSong(s);
  // The encoded stream grows by one kind byte and sixteen link bytes, with no parameter bytes.
  EXPECT_EQ(bytes.size(), kFixture.size() + 1 + 16);  // the kind byte and the links only
  const SongDescription back = valueOrFail(decodeSong(bytes));
  EXPECT_EQ(back.tracks[0].instrument.modules[3].kind, 767u);
  EXPECT_TRUE(back.tracks[0].instrument.modules[3].params.empty());
}

// ---- Round trip over a larger song ----

// A deterministic song that touches every kind with every field filled from a generator, so that
// each automatable key, low and high, and every raw width, crosses the encoder and decoder.
SongDescription generatedSong() {
  // A fixed seed makes the song the same on every run.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Dropping the low 8 bits leaves a 24-bit value.
    return seed >> 8;
  };
  SongDescription s;
  s.ticksPerRow = 3;
  s.rowsPerBeat = 8;
  s.orderList = {1, 3, 1, 0};
  s.masterTrack = 2;
  for (int t = 0; t < 3; ++t) {
    TrackDesc tr;
    tr.noteColumns = static_cast<uint8_t>(t * 3);
    // Track t gets t + 1 control columns, all keyed alike.
    tr.controlKeys.assign(t + 1, static_cast<uint8_t>(next()));
    tr.volume = static_cast<uint8_t>(next());
    for (const KindInfo& k : allKinds()) {
      ModuleDesc m;
      m.kind = k.code;
      for (size_t i = 0; i < k.params.size(); ++i) {
        // The parameter's width in bits rounded up to whole bytes.
        const int bytes = (paramWidth(k.params[i].spec) + 7) / 8;
        ParamDesc p;
        // next() gives only 24 bits, so 4-byte fields multiply by 977 to reach the top byte;
        // narrower fields are masked to their width.
        p.raw = bytes == 4 ? next() * 977u : next() & ((1u << (8 * bytes)) - 1);
        // Only automatable parameters carry key, low and high in the stream.
        if (k.params[i].spec.automatable) {
          p.key = static_cast<int8_t>(next());
          p.low = static_cast<uint16_t>(next());
          p.high = static_cast<uint16_t>(next());
        }
        m.params.push_back(p);
      }
      for (uint8_t& l : m.links) l = static_cast<uint8_t>(next());
      tr.instrument.modules.push_back(m);
    }
    s.tracks.push_back(tr);
  }
  // Patterns are sized from the order list so that every played pattern exists.
  s.patterns.resize(s.patternCount());
  for (PatternDesc& p : s.patterns) {
    // Row counts of 0 to 69, so some patterns have no rows.
    p.rowCount = static_cast<uint8_t>(next() % 70);
    for (int t = 0; t < 3; ++t) {
      for (int c = 0; c < s.tracks[t].noteColumns; ++c) {
        for (int r = 0; r < p.rowCount; ++r) p.setNote(t, c, r, static_cast<uint8_t>(next()));
      }
      for (size_t c = 0; c < s.tracks[t].controlKeys.size(); ++c) {
        for (int r = 0; r < p.rowCount; ++r) {
          p.setControl(t, static_cast<int>(c), r,
                       ControlCell{static_cast<uint8_t>(next() % 7), static_cast<uint8_t>(next())});
        }
      }
    }
  }
  for (int i = 0; i < 4; ++i) {
    ArpTableDesc a;
    a.stepCount = static_cast<uint8_t>(next() % 40);
    // Voice rows 0, 2, 4 and 6, so table 0 has no steps whatever its step count.
    a.voiceRows = static_cast<uint8_t>(i * 2);
    a.stepsPerBeat = static_cast<uint8_t>(next());
    a.rows.assign(a.voiceRows, std::vector<ArpStep>(a.stepCount));
    for (auto& row : a.rows) {
      for (ArpStep& st : row) {
        // The held index is kept within 0..11, the range the decoder accepts.
        st = ArpStep{static_cast<int8_t>(next() % 12), static_cast<int8_t>(next()),
                     static_cast<int8_t>(next())};
      }
    }
    s.tables.push_back(a);
  }
  return s;
}

TEST(SongStream, RoundTripKeepsEveryField) {
  const SongDescription s = generatedSong();
  const std::vector<uint8_t> bytes = encodeSong(s);
  const SongDescription back = valueOrFail(decodeSong(bytes));
  // Byte equality after a second encode is checked first, then each field so that a failure names
  // what was lost.
  EXPECT_EQ(encodeSong(back), bytes);

  for (size_t t = 0; t < s.tracks.size(); ++t) {
    EXPECT_EQ(back.tracks[t].volume, s.tracks[t].volume);
    EXPECT_EQ(back.tracks[t].controlKeys, s.tracks[t].controlKeys);
    const auto& mods = s.tracks[t].instrument.modules;
    const auto& backMods = back.tracks[t].instrument.modules;
    ASSERT_EQ(backMods.size(), mods.size());
    for (size_t i = 0; i < mods.size(); ++i) {
      ASSERT_EQ(backMods[i].params.size(), mods[i].params.size()) << mods[i].kind;
      for (size_t k = 0; k < mods[i].params.size(); ++k) {
        EXPECT_EQ(backMods[i].params[k].raw, mods[i].params[k].raw) << mods[i].kind << " row " << k;
        EXPECT_EQ(backMods[i].params[k].key, mods[i].params[k].key) << mods[i].kind << " row " << k;
        EXPECT_EQ(backMods[i].params[k].low, mods[i].params[k].low);
        EXPECT_EQ(backMods[i].params[k].high, mods[i].params[k].high);
      }
      for (int j = 0; j < 16; ++j) EXPECT_EQ(backMods[i].links[j], mods[i].links[j]);
    }
  }
  for (size_t p = 0; p < s.patterns.size(); ++p) {
    for (int t = 0; t < 3; ++t) {
      for (int r = 0; r < s.patterns[p].rowCount; ++r) {
        for (int c = 0; c < s.tracks[t].noteColumns; ++c) {
          EXPECT_EQ(back.patterns[p].note(t, c, r), s.patterns[p].note(t, c, r));
        }
        for (size_t c = 0; c < s.tracks[t].controlKeys.size(); ++c) {
          // Only control values are compared here; control types are covered by the byte
          // comparison.
          EXPECT_EQ(back.patterns[p].control(t, c, r).value, s.patterns[p].control(t, c, r).value);
        }
      }
    }
  }
  for (size_t i = 0; i < s.tables.size(); ++i) {
    for (int l = 0; l < s.tables[i].voiceRows; ++l) {
      for (int m = 0; m < s.tables[i].stepCount; ++m) {
        EXPECT_EQ(back.tables[i].step(l, m).semitone, s.tables[i].step(l, m).semitone);
        EXPECT_EQ(back.tables[i].step(l, m).octave, s.tables[i].step(l, m).octave);
      }
    }
  }
}

TEST(SongStream, AbsentCellsAreWrittenAsZero) {
  // A description need not fill every cell: the missing ones are 0 in the stream.
  SongDescription s;
  s.orderList = {1};
  // One track with two note columns and no instrument modules.
  s.tracks.resize(1);
  s.tracks[0].noteColumns = 2;
  s.patterns.resize(2);
  s.patterns[1].rowCount = 3;
  // Only pattern 1 row 2 column 1 is set; pattern 0 and every other cell are left unset.
  s.patterns[1].setNote(0, 1, 2, 60);
  const SongDescription back = valueOrFail(decodeSong(encodeSong(s)));
  EXPECT_EQ(back.patterns[1].note(0, 1, 2), 60);
  // An unset cell comes back as 0.
  EXPECT_EQ(back.patterns[1].note(0, 0, 2), 0);
  // Pattern 0 was never given rows, so it stays at zero rows.
  EXPECT_EQ(back.patterns[0].rowCount, 0);
}

// ---- Building the Engine ----

TEST(LoadSong, BuildsTheModelFromTheStream) {
  LoadOptions options;
  // Modules are not prepared, so no worker pool is started, as checked at the end.
  options.prepareModules = false;
  const std::unique_ptr<Engine> e = valueOrFail(loadSong(kFixture, options));
  const Song& s = e->song.song;
  EXPECT_EQ(s.ticksPerRow, 6);
  EXPECT_EQ(s.rowsPerBeat, 4);
  EXPECT_EQ(s.trackCount, 2);
  EXPECT_EQ(s.orderLength, 2);
  EXPECT_EQ(s.masterTrack, 1);
  EXPECT_EQ(s.orderList[1], 2);
  EXPECT_EQ(s.patternCount, 3);

  EXPECT_EQ(e->tracks[0].noteColumns, 1);
  EXPECT_EQ(e->tracks[0].controlColumns, 1);
  EXPECT_EQ(e->tracks[0].controlKeys[0], 5);
  EXPECT_EQ(e->tracks[0].volume, 1.0f);            // 255 gives exactly 1
  EXPECT_EQ(e->tracks[1].volume, 0x1.010102p-1f);  // 128 x 1/255
  EXPECT_EQ(e->tracks[0].arpTable, -1);
  EXPECT_EQ(e->tracks[1].arpTable, -1);

  ASSERT_EQ(e->instruments[0].moduleCount, 3);
  const Instrument& inst = e->instruments[0];
  // The Constant module's raw value is turned into its float parameter when the engine is built.
  EXPECT_EQ(inst.modules[1]->param(ConstantParam::Value), 1.0f);
  EXPECT_EQ(inst.modules[2]->params[1].key, 8);
  // Link 2 on module 2 points the filter at itself; link 7, past the module count, becomes a null
  // input.
  EXPECT_EQ(inst.modules[2]->inputs[0], inst.modules[2].get());
  EXPECT_EQ(inst.modules[2]->inputs[1], nullptr);
  EXPECT_EQ(e->instruments[1].moduleCount, 0);
  // An instrument with no modules has no root.
  EXPECT_EQ(e->instruments[1].root(), nullptr);

  EXPECT_EQ(e->song.patterns[0].rowCount, 2);
  EXPECT_EQ(e->song.patterns[0].notes[0][0][1], 97);
  EXPECT_EQ(e->song.patterns[1].notes[0][0][0], 127);
  EXPECT_EQ(e->song.patterns[0].controls[0][0][0].type, 2);
  EXPECT_EQ(e->song.patterns[0].controls[0][0][0].value, 200);
  // Cells past a pattern's row count read as 0.
  EXPECT_EQ(e->song.patterns[0].notes[0][0][2], 0);  // beyond the row count
  // Patterns past the song's pattern count are present with zero rows.
  EXPECT_EQ(e->song.patterns[3].rowCount, 0);        // beyond the pattern count

  EXPECT_EQ(e->song.arpTables[0].stepCount, 5);
  EXPECT_EQ(e->song.arpTables[1].voiceRows, 1);
  EXPECT_EQ(e->song.arpTables[1].stepsPerBeat, 2);
  EXPECT_EQ(e->song.arpTables[1].steps[0][0].semitone, 127);
  EXPECT_EQ(e->song.arpTables[1].steps[0][1].heldIndex, 11);
  EXPECT_EQ(e->song.arpTables[1].steps[0][1].semitone, -128);

  // Orders 0 and 2 play 2 + 0 rows; the lanes need one row more.
  EXPECT_EQ(e->sequencer.lanes.rows, 3);
  // One lane segment for each row, track and control column, at the engine's maximum counts.
  EXPECT_EQ(e->sequencer.lanes.segments.size(), 3u * MAX_TRACKS * MAX_CONTROL_COLUMNS);
  EXPECT_EQ(e->workers, nullptr);
}

TEST(LoadSong, RoundsTowardZeroWhateverTheCallersMode) {
  SongDescription s = valueOrFail(decodeSong(kFixture));
  s.tracks[1].volume = 3;  // 3 x 1/255 is 0x1.818182p-7 toward zero, 0x1.818184p-7 to nearest
  // The caller's rounding mode is saved and set to nearest; both build paths must still give the
  // toward-zero volume and leave the mode as they found it.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  LoadOptions options;
  options.prepareModules = false;
  const std::unique_ptr<Engine> e = valueOrFail(buildEngine(s, options));
  const std::unique_ptr<Engine> f = valueOrFail(loadSong(encodeSong(s), options));
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  // Restored before the volume checks so the following tests run with the caller's mode.
  std::fesetround(saved);
  EXPECT_EQ(e->tracks[1].volume, 0x1.818182p-7f);
  EXPECT_EQ(f->tracks[1].volume, 0x1.818182p-7f);
}

TEST(LoadSong, PreparedEngineStartsItsWorkers) {
  LoadOptions options;
  // Preparing modules, the default here, starts a pool of the requested size.
  options.workerCount = 3;
  std::unique_ptr<Engine> e = valueOrFail(loadSong(kFixture, options));
  ASSERT_NE(e->workers, nullptr);
  EXPECT_EQ(e->workers->count(), 3);
  e.reset();  // joins the workers before the engine state goes
}

TEST(LoadSong, RejectsBadInputBeforeBuilding) {
  std::vector<uint8_t> shorter(kFixture.begin(), kFixture.end() - 1);
  const Status cut = loadSong(shorter).status();
  EXPECT_EQ(cut.code(), StatusCode::InvalidData);
  // The cut removes the one-byte octave field that ends the fixture, so the error is at the cut.
  EXPECT_EQ(cut.position().byteOffset, static_cast<long>(shorter.size()));

  SongDescription s = valueOrFail(decodeSong(kFixture));
  s.tracks[0].noteColumns = 9;
  // buildEngine checks a description against the same limits as the decoder.
  const Status columns = buildEngine(s).status();
  EXPECT_EQ(columns.code(), StatusCode::InvalidData);
  EXPECT_NE(columns.message().find("track 0: noteColumns 9 exceeds 8"), std::string::npos)
      << columns.toString();

  s = valueOrFail(decodeSong(kFixture));
  s.tracks[0].instrument.format = 1;
  // A wrong instrument format on a track with modules is a format error, not invalid data.
  EXPECT_EQ(buildEngine(s).status().code(), StatusCode::BadFormat);
}

}  // namespace
}  // namespace corv

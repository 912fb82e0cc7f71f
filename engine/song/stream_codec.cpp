/*
 * Converts between SongDescription and the byte stream in one fixed field order: header and order
 * list, each track's settings, each track's instrument (module kinds and parameters, then all
 * links), the row count of every pattern, note bytes, control type-value pairs, then the step
 * tables. The Writer appends bytes and encodeSong writes what it is given. The Decoder reads the
 * same order through a BitReader, checks counts against the model's capacities as it goes and
 * throws StreamError at the first bad or missing field, which decodeSong turns into a Result; a
 * stream must end exactly after the last step table.
 */
#include "engine/song/stream_codec.h"

#include <functional>
#include <string>

#include "engine/modules/kinds.h"
#include "engine/song/bit_reader.h"
#include "engine/song/param_fields.h"
#include "engine/song/song.h"
#include "engine/song/stream_error.h"

namespace corv {
namespace {

// ---- Encoding ----

class Writer {
 public:
  // Only the low 8 bits are kept: 0x1234 writes 0x34.
  void byte(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
  // Little-endian, low byte first, as BitReader::readBits reads it: 0x0102 with n = 2 writes 02
  // then 01.
  void bytes(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) byte(v >> (8 * i));
  }
  // Zigzag encoding so small negatives fit one byte: 0, -1, 1, -2 write 0, 1, 2, 3, the inverse of
  // readZigzag.
  void zigzag(int32_t v) { byte((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31)); }
  std::vector<uint8_t> out;
};

// Every module's kind byte and parameter fields come first, and only then every module's links,
// the order Decoder::instrument reads.
void encodeInstrument(Writer& w, const InstrumentDesc& inst) {
  w.byte(inst.format);
  w.byte(static_cast<uint32_t>(inst.modules.size()));
  for (const ModuleDesc& m : inst.modules) {
    // The kind is stored as an offset from FIRST_KIND_CODE; the decoder adds it back.
    w.byte(m.kind - FIRST_KIND_CODE);
    const ParamSpec* rows = paramSpecs(m.kind);
    const int count = paramCount(m.kind);
    for (int k = 0; k < count; ++k) {
      // Params missing from the vector are written as zero fields, so the record keeps the width
      // its table gives it.
      const ParamDesc p = static_cast<size_t>(k) < m.params.size() ? m.params[k] : ParamDesc{};
      // Width in bits rounded up to bytes: 7 bits take 1, 11 take 2, 32 take 4.
      w.bytes(p.raw, (paramWidth(rows[k]) + 7) / 8);
      if ((rows[k].automatable & 0xFF) != 0) {
        w.zigzag(p.key);
        w.bytes(p.low, 2);
        w.bytes(p.high, 2);
      }
    }
  }
  for (const ModuleDesc& m : inst.modules) {
    for (uint8_t link : m.links) w.byte(link);
  }
}

// A pattern index past the patterns vector counts as 0 rows, so it gets a row-count byte and no
// cells.
int rowsOf(const SongDescription& s, int p) {
  return static_cast<size_t>(p) < s.patterns.size() ? s.patterns[p].rowCount : 0;
}

// ---- Decoding ----

class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> stream) : r_(stream) {}

  // One byte; `name` is built only when the stream has ended inside the field.
  uint8_t byte(const std::function<std::string()>& name) {
    // The field's own offset is kept before reading, so a later reject() points at its first byte.
    at_ = static_cast<long>(r_.byteOffset());
    // The end is checked here rather than left to readBits, so the message carries this field's
    // name, which is built only on failure.
    if (r_.atEnd()) throw StreamError("stream ends inside " + name(), at_);
    return static_cast<uint8_t>(r_.readBits(8));
  }
  uint8_t byte(const char* name) {
    return byte([name] { return std::string(name); });
  }
  int8_t zigzag(const std::function<std::string()>& name) {
    at_ = static_cast<long>(r_.byteOffset());
    if (r_.atEnd()) throw StreamError("stream ends inside " + name(), at_);
    return static_cast<int8_t>(r_.readZigzag());
  }
  // Rejects the field just read.
  [[noreturn]] void reject(const std::string& what) const { throw StreamError(what, at_); }

  SongDescription song();

 private:
  void header(SongDescription& s);
  InstrumentDesc instrument(int t);
  void tables(SongDescription& s);

  BitReader r_;
  long at_ = 0;  // offset of the field read last
};

std::string trackName(int t) { return "track " + std::to_string(t); }

void Decoder::header(SongDescription& s) {
  s.ticksPerRow = byte("ticksPerRow");
  if (s.ticksPerRow == 0) reject("ticksPerRow 0 is outside 1..255");
  s.rowsPerBeat = byte("rowsPerBeat");
  if (s.rowsPerBeat == 0) reject("rowsPerBeat 0 is outside 1..255");
  const int trackCount = byte("trackCount");
  if (trackCount == 0 || trackCount > MAX_TRACKS) {
    reject("trackCount " + std::to_string(trackCount) + " is outside 1.." +
           std::to_string(MAX_TRACKS));
  }
  s.tracks.resize(trackCount);
  const int orderLength = byte("orderLength");
  if (orderLength == 0 || orderLength > MAX_ORDER) {
    reject("orderLength " + std::to_string(orderLength) + " is outside 1.." +
           std::to_string(MAX_ORDER));
  }
  s.masterTrack = byte("masterTrack");
  // The byte is taken as signed, so 255 is reported as -1 and rejected.
  const int master = static_cast<int8_t>(s.masterTrack);  // a signed byte
  if (master < 0 || master >= trackCount) {
    reject("masterTrack " + std::to_string(master) + " is outside tracks 0.." +
           std::to_string(trackCount - 1));
  }
  s.orderList.resize(orderLength);
  for (int o = 0; o < orderLength; ++o) {
    s.orderList[o] = byte([o] { return "order position " + std::to_string(o); });
    // Each entry must name one of the MAX_PATTERNS slots, which also keeps patternCount() at 64 or
    // less.
    if (s.orderList[o] >= MAX_PATTERNS) {
      reject("order position " + std::to_string(o) + ": pattern " + std::to_string(s.orderList[o]) +
             " exceeds " + std::to_string(MAX_PATTERNS - 1));
    }
  }
}

InstrumentDesc Decoder::instrument(int t) {
  InstrumentDesc inst;
  const std::string where = trackName(t) + " instrument";
  inst.format = byte([&] { return where + " format byte"; });
  const int count = byte([&] { return where + " module count"; });
  inst.modules.resize(count);
  for (int i = 0; i < count; ++i) {
    const std::string mod = where + " module " + std::to_string(i);
    ModuleDesc& m = inst.modules[i];
    m.kind = FIRST_KIND_CODE + byte([&] { return mod + " kind byte"; });
    // The loader checks the format after each kind byte, so the first one reports it.
    if (inst.format != INSTRUMENT_FORMAT) {
      // at_ is the kind byte's offset here and the error is BadFormat, not InvalidData; with zero
      // modules the loop never runs and the format byte is not checked.
      throw StreamError(where + ": format byte " + std::to_string(inst.format) + " is not " +
                            std::to_string(INSTRUMENT_FORMAT),
                        at_, true);
    }
    r_.setContext(mod);  // a parameter cut short is named within its module
    m.params = readParameters(m.kind, r_);
    // Cleared so that later readBits errors carry no module prefix.
    r_.setContext({});
  }
  for (int i = 0; i < count; ++i) {
    // Links are read after all modules' parameters, MAX_INPUTS bytes per module.
    for (int j = 0; j < MAX_INPUTS; ++j) {
      inst.modules[i].links[j] = byte([&] {
        return where + " links of module " + std::to_string(i) + " input " + std::to_string(j);
      });
    }
  }
  return inst;
}

void Decoder::tables(SongDescription& s) {
  const int count = byte("table count");
  // Zero tables is allowed; only the upper bound is checked.
  if (count > MAX_ARP_TABLES) {
    reject("table count " + std::to_string(count) + " exceeds " + std::to_string(MAX_ARP_TABLES));
  }
  s.tables.resize(count);
  for (int i = 0; i < count; ++i) {
    const std::string name = "table " + std::to_string(i);
    ArpTableDesc& a = s.tables[i];
    a.stepCount = byte([&] { return name + " stepCount"; });
    a.voiceRows = byte([&] { return name + " voiceRows"; });
    if (a.voiceRows > MAX_ARP_VOICE_ROWS) {
      reject(name + ": voiceRows " + std::to_string(a.voiceRows) + " exceeds " +
             std::to_string(MAX_ARP_VOICE_ROWS));
    }
    a.stepsPerBeat = byte([&] { return name + " stepsPerBeat"; });
    // A table without voice rows carries no steps, whatever its stepCount.
    a.rows.assign(a.voiceRows, std::vector<ArpStep>(a.voiceRows ? a.stepCount : 0));
    for (int l = 0; l < a.voiceRows; ++l) {
      // stepCount needs no check: a byte is at most 255, below MAX_ARP_STEPS.
      for (int m = 0; m < a.stepCount; ++m) {
        auto stepName = [&] {
          return name + " voice row " + std::to_string(l) + " step " + std::to_string(m);
        };
        ArpStep& st = a.rows[l][m];
        // heldIndex is a signed byte: 200 reads as -56 and fails the 0..11 check.
        st.heldIndex = static_cast<int8_t>(byte([&] { return stepName() + " heldIndex"; }));
        if (st.heldIndex < 0 || st.heldIndex >= HELD_NOTES) {
          reject(stepName() + ": heldIndex " + std::to_string(st.heldIndex) + " is outside 0.." +
                 std::to_string(HELD_NOTES - 1));
        }
        // Semitone and octave are one zigzag byte each, so each lies in -128..127.
        st.semitone = zigzag([&] { return stepName() + " semitone"; });
        st.octave = zigzag([&] { return stepName() + " octave"; });
      }
    }
  }
}

SongDescription Decoder::song() {
  SongDescription s;
  r_.pushCursor();
  header(s);
  const int trackCount = static_cast<int>(s.tracks.size());

  for (int t = 0; t < trackCount; ++t) {
    TrackDesc& tr = s.tracks[t];
    const std::string name = trackName(t);
    // Both column counts are bounded by the column capacity of the Pattern arrays the model copies
    // into.
    tr.noteColumns = byte([&] { return name + " noteColumns"; });
    if (tr.noteColumns > MAX_NOTE_COLUMNS) {
      reject(name + ": noteColumns " + std::to_string(tr.noteColumns) + " exceeds " +
             std::to_string(MAX_NOTE_COLUMNS));
    }
    const int controlColumns = byte([&] { return name + " controlColumns"; });
    if (controlColumns > MAX_CONTROL_COLUMNS) {
      reject(name + ": controlColumns " + std::to_string(controlColumns) + " exceeds " +
             std::to_string(MAX_CONTROL_COLUMNS));
    }
    tr.controlKeys.resize(controlColumns);
    for (int k = 0; k < controlColumns; ++k) {
      tr.controlKeys[k] = byte([&] { return name + " control key " + std::to_string(k); });
    }
    // Volume is kept raw, 0..255; buildTrackSettings scales it.
    tr.volume = byte([&] { return name + " volume"; });
  }

  // All instruments follow all track settings in the stream.
  for (int t = 0; t < trackCount; ++t) s.tracks[t].instrument = instrument(t);

  // The pattern count comes from the order list already read: order {0, 3} means 4 patterns, each
  // with a row-count byte below.
  const int patternCount = s.patternCount();
  s.patterns.resize(patternCount);
  for (int p = 0; p < patternCount; ++p) {
    s.patterns[p].rowCount = byte([p] { return "row count of pattern " + std::to_string(p); });
  }

  for (PatternDesc& pat : s.patterns) {
    // Full-size cubes are allocated first, so the loops below index cells directly instead of
    // growing them through setNote.
    pat.notes.resize(trackCount);
    pat.controls.resize(trackCount);
    for (int t = 0; t < trackCount; ++t) {
      pat.notes[t].assign(s.tracks[t].noteColumns, std::vector<uint8_t>(pat.rowCount));
      pat.controls[t].assign(s.tracks[t].controlKeys.size(),
                             std::vector<ControlCell>(pat.rowCount));
    }
  }
  // Notes run track by track, then pattern, column and row: with 2 tracks of 1 note column and 2
  // patterns of 4 rows, the first 8 note bytes all belong to track 0.
  for (int t = 0; t < trackCount; ++t) {
    for (int p = 0; p < patternCount; ++p) {
      PatternDesc& pat = s.patterns[p];
      for (int c = 0; c < s.tracks[t].noteColumns; ++c) {
        for (int r = 0; r < pat.rowCount; ++r) {
          pat.notes[t][c][r] = byte([&] {
            return "note of track " + std::to_string(t) + " pattern " + std::to_string(p) +
                   " column " + std::to_string(c) + " row " + std::to_string(r);
          });
        }
      }
    }
  }
  // Controls follow all notes in the same order, two bytes per cell, type then value.
  for (int t = 0; t < trackCount; ++t) {
    for (int p = 0; p < patternCount; ++p) {
      PatternDesc& pat = s.patterns[p];
      const int columns = static_cast<int>(s.tracks[t].controlKeys.size());
      for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < pat.rowCount; ++r) {
          auto cellName = [&] {
            return "control of track " + std::to_string(t) + " pattern " + std::to_string(p) +
                   " column " + std::to_string(c) + " row " + std::to_string(r);
          };
          ControlCell& cell = pat.controls[t][c][r];
          cell.type = byte([&] { return cellName() + " type"; });
          cell.value = byte([&] { return cellName() + " value"; });
          // A set-ticks control with value 0 is rejected, as ticksPerRow 0 is in the header.
          if (cell.type == CONTROL_SET_TICKS && cell.value == 0) {
            reject(cellName() + ": ticksPerRow control with value 0");
          }
        }
      }
    }
  }

  tables(s);

  if (!r_.atEnd()) {
    // For example, 3 bytes left give "3 trailing bytes" and 1 gives "1 trailing byte".
    const size_t extra = r_.size() - r_.byteOffset();
    throw StreamError(std::to_string(extra) + " trailing byte" + (extra == 1 ? "" : "s") +
                          " after the last step table",
                      static_cast<long>(r_.byteOffset()));
  }
  r_.popCursor();
  return s;
}

}  // namespace

// Mirrors Decoder::song field for field without checks, so counts above the capacities or a
// patterns vector shorter than patternCount() are written as given.
std::vector<uint8_t> encodeSong(const SongDescription& s) {
  Writer w;
  w.byte(s.ticksPerRow);
  w.byte(s.rowsPerBeat);
  w.byte(static_cast<uint32_t>(s.tracks.size()));
  w.byte(static_cast<uint32_t>(s.orderList.size()));
  w.byte(s.masterTrack);
  for (uint8_t o : s.orderList) w.byte(o);
  for (const TrackDesc& t : s.tracks) {
    w.byte(t.noteColumns);
    w.byte(static_cast<uint32_t>(t.controlKeys.size()));
    for (uint8_t k : t.controlKeys) w.byte(k);
    w.byte(t.volume);
  }
  for (const TrackDesc& t : s.tracks) encodeInstrument(w, t.instrument);

  const int patternCount = s.patternCount();
  // Row counts of all patterns come before any cell.
  for (int p = 0; p < patternCount; ++p) w.byte(rowsOf(s, p));
  const int trackCount = static_cast<int>(s.tracks.size());
  for (int t = 0; t < trackCount; ++t) {
    for (int p = 0; p < patternCount; ++p) {
      for (int c = 0; c < s.tracks[t].noteColumns; ++c) {
        for (int r = 0; r < rowsOf(s, p); ++r) w.byte(s.patterns[p].note(t, c, r));
      }
    }
  }
  for (int t = 0; t < trackCount; ++t) {
    for (int p = 0; p < patternCount; ++p) {
      const int columns = static_cast<int>(s.tracks[t].controlKeys.size());
      for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rowsOf(s, p); ++r) {
          const ControlCell cell = s.patterns[p].control(t, c, r);
          w.byte(cell.type);
          w.byte(cell.value);
        }
      }
    }
  }

  w.byte(static_cast<uint32_t>(s.tables.size()));
  for (const ArpTableDesc& a : s.tables) {
    w.byte(a.stepCount);
    w.byte(a.voiceRows);
    w.byte(a.stepsPerBeat);
    // No step bytes for a table without voice rows, matching the decoder, which allocates none
    // whatever stepCount says.
    if (a.voiceRows == 0) continue;
    for (int l = 0; l < a.voiceRows; ++l) {
      for (int m = 0; m < a.stepCount; ++m) {
        const ArpStep st = a.step(l, m);
        // The signed index goes out as its byte: -1 becomes 255.
        w.byte(static_cast<uint8_t>(st.heldIndex));
        w.zigzag(st.semitone);
        w.zigzag(st.octave);
      }
    }
  }
  return std::move(w.out);
}

// Each call decodes with its own Decoder and BitReader, so no cursor or context carries over
// between streams.
Result<SongDescription> decodeSong(std::span<const uint8_t> stream) {
  // The readers throw a StreamError from deep in a record; it ends here as the Result's error.
  return catchStatus([&] { return Decoder(stream).song(); });
}

}  // namespace corv

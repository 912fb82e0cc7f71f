/*
 * Parses and formats cell text for pattern note cells, control cells (type:value) and arpeggio
 * steps. Each parser returns either the value or an invalid Status whose message quotes the
 * offending text through quotedCut. Each formatter writes the forms its parser reads: "...", OFF
 * and CUT for notes, "none" or a table name for table selection, and REST or OFF for steps.
 * Step-table names are turned into indices, and indices back into names, only through the lookup
 * functions the caller passes in.
 */
#include "tools/songtool/cells.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace corv::songtool {
namespace {

constexpr std::array<std::string_view, 12> kNoteNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                         "F#", "G-", "G#", "A-", "A#", "B-"};
// Note numbers start at 1 for C-0, so eight octaves end at 8·12 = 96.
constexpr int kLastNamedNote = 96;  // B-7

// A note name in any case: letter, then '-', '#' or 'b' (or nothing), then the octave 0..7:
// C-3, c#3, Db3, f-3, F3. Flats and sharps may cross an octave (B#3 is C-4) but not the range.
std::optional<uint8_t> parseNoteName(std::string_view text) {
  static constexpr int kSemitoneOfLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (text.size() < 2 || text.size() > 3) return std::nullopt;
  // OR-ing in 0x20 lowercases ASCII letters. Any other character that lands in a..g this way is
  // still caught later by the accidental or octave check.
  const char letter = static_cast<char>(text[0] | 0x20);
  if (letter < 'a' || letter > 'g') return std::nullopt;
  int semitone = kSemitoneOfLetter[letter - 'a'];
  // A two-character name such as "F3" has no accidental.
  if (text.size() == 3) {
    const char accidental = text[1];
    if (accidental == '#') {
      ++semitone;
    } else if (accidental == 'b') {
      --semitone;
    } else if (accidental != '-') {
      return std::nullopt;
    }
  }
  const char octave = text.back();
  if (octave < '0' || octave > '7') return std::nullopt;
  // C-4 gives 4·12 + 0 + 1 = 49, and so does B#3 (3·12 + 11 + 1 + 1). Cb0 gives 0, which the range
  // check below rejects.
  const int note = (octave - '0') * 12 + semitone + 1;
  // B-7 gives 7·12 + 11 + 1 = 96, the highest accepted. B#7 gives 97 and is rejected.
  if (note < 1 || note > kLastNamedNote) return std::nullopt;
  return static_cast<uint8_t>(note);
}

// Text compared without regard to case ("off", "Off" and "OFF").
bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string quotedCut(std::string_view text) {
  constexpr size_t LONGEST = 40;
  // Longer text is cut to its first 40 characters, followed by its full length.
  if (text.size() <= LONGEST) return "'" + std::string(text) + "'";
  return "'" + std::string(text.substr(0, LONGEST)) + "...' (" + std::to_string(text.size()) +
         " characters)";
}

std::optional<long long> parseInteger(std::string_view text, long long lo, long long hi) {
  // std::from_chars does not accept a leading '+', so it is stripped here. A lone "+" becomes
  // empty text, which is rejected below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // ptr != end rejects trailing characters, as in "12a". The bounds are inclusive.
  if (text.empty() || ec != std::errc() || ptr != end || v < lo || v > hi) return std::nullopt;
  return v;
}

Result<uint8_t> parseNoteCell(std::string_view text) {
  // Only "..." marks an empty cell, whereas OFF and CUT are accepted in any case.
  if (text == "...") return uint8_t{NOTE_EMPTY};
  if (sameLetters(text, "OFF")) return uint8_t{NOTE_RELEASE};
  if (sameLetters(text, "CUT")) return uint8_t{NOTE_CUT};
  if (!text.empty() && text.front() == '#') {
    // "#N" gives any note number directly, including ones with no name.
    if (auto v = parseInteger(text.substr(1), 0, 255)) return static_cast<uint8_t>(*v);
    return Status::invalid("bad raw note " + quotedCut(text) + " (expected #0..#255)");
  }
  if (auto named = parseNoteName(text)) return *named;
  return Status::invalid(
      "bad note cell " + quotedCut(text) +
      " (expected a note C-0..B-7 such as C-4, F#3, Db3 or f3, '...', OFF, CUT or #N)");
}

std::string formatNoteCell(uint8_t note) {
  if (note == NOTE_EMPTY) return "...";
  if (note == NOTE_RELEASE) return "OFF";
  if (note == NOTE_CUT) return "CUT";
  // Numbers above the named range are written raw: 100 becomes "#100".
  if (note > kLastNamedNote) return "#" + std::to_string(note);
  const int n = note - 1;
  // Note 49 gives n = 48, which formats as "C-" followed by octave 4.
  return std::string(kNoteNames[n % 12]) + static_cast<char>('0' + n / 12);
}

Result<ControlCell> parseControlCell(std::string_view text, const TableLookup& tableIndex,
                                     std::string* unknownTable) {
  if (text == ".") return ControlCell{};
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return Status::invalid("bad control cell " + quotedCut(text) +
                           " (expected '.' or type:value, e.g. 2:128)");
  }
  const auto type = parseInteger(text.substr(0, colon), 0, 255);
  if (!type)
    return Status::invalid("bad control type in " + quotedCut(text) + " (expected 0..255)");
  const std::string_view valueText = text.substr(colon + 1);
  ControlCell cell{static_cast<uint8_t>(*type), 0};
  // A number is tried first, so a table whose name is all digits is read as an index instead.
  if (auto v = parseInteger(valueText, 0, 255)) {
    cell.value = static_cast<uint8_t>(*v);
  } else if (cell.type == CONTROL_SELECT_TABLE && valueText == "none") {
    cell.value = 255;
  } else if (cell.type == CONTROL_SELECT_TABLE && !valueText.empty()) {
    const auto index = tableIndex(valueText);
    if (!index) {
      // The unresolved name is handed back to the caller when it asks for it.
      if (unknownTable != nullptr) *unknownTable = std::string(valueText);
      return Status::invalid("unknown step table " + quotedCut(valueText) + " in " +
                             quotedCut(text));
    }
    cell.value = static_cast<uint8_t>(*index);
  } else {
    return Status::invalid(
        "bad control value in " + quotedCut(text) + " (expected 0..255" +
        (cell.type == CONTROL_SELECT_TABLE ? ", a step table name or none)" : ")"));
  }
  // Zero is rejected only for the ticks-per-row control. Every other type accepts 0..255.
  if (cell.type == CONTROL_SET_TICKS && cell.value == 0) {
    return Status::invalid(quotedCut(text) + " would set ticks per row to 0 (expected 7:1..7:255)");
  }
  return cell;
}

std::string formatControlCell(ControlCell cell, const TableNamer& tableName) {
  // Type 0 with value 0 is the empty cell, the one parseControlCell reads from ".".
  if (cell.type == 0 && cell.value == 0) return ".";
  std::string value = std::to_string(cell.value);
  if (cell.type == CONTROL_SELECT_TABLE) {
    if (cell.value == 255) {
      value = "none";
    } else if (std::string name = tableName(cell.value); !name.empty()) {
      value = name;
    }
  }
  return std::to_string(cell.type) + ":" + value;
}

Result<ArpStep> parseStep(std::string_view text) {
  // REST and OFF are stored as heldIndex 0 and octave 0 with a special semitone, the same pattern
  // formatStep checks for.
  if (sameLetters(text, "REST")) return ArpStep{0, STEP_REST, 0};
  if (sameLetters(text, "OFF")) return ArpStep{0, STEP_RELEASE, 0};
  std::string_view parts[3];
  int count = 0;
  size_t start = 0;
  // Splits the text into at most three fields at ':'. start is set past the end only when the last
  // field runs to the end of the text. "1:2:3:4" and "1:2:3:" both stop with start still inside
  // the text, which the check below reports as too many fields.
  while (count < 3) {
    const size_t colon = text.find(':', start);
    parts[count++] = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos) {
      start = text.size() + 1;
      break;
    }
    start = colon + 1;
  }
  const auto bad = [&](const std::string& what) {
    return Status::invalid("bad step " + quotedCut(text) + ": " + what +
                           " (expected held[:semitone[:octave]], REST or OFF)");
  };
  if (start <= text.size()) return bad("too many fields");
  const auto held = parseInteger(parts[0], 0, 255);
  if (!held) return bad("held-note index must be a number");
  // The parse bounds of 0..255 let an out-of-range index get its own message here.
  if (*held >= HELD_NOTES)
    return bad("held-note index " + std::to_string(*held) + " is outside 0..11");
  // Fields that are left out stay 0.
  ArpStep step{static_cast<int8_t>(*held), 0, 0};
  if (count >= 2) {
    const auto semitone = parseInteger(parts[1], -128, 127);
    if (!semitone) return bad("semitone must be -128..127");
    step.semitone = static_cast<int8_t>(*semitone);
  }
  if (count >= 3) {
    const auto octave = parseInteger(parts[2], -128, 127);
    if (!octave) return bad("octave must be -128..127");
    step.octave = static_cast<int8_t>(*octave);
  }
  return step;
}

std::string formatStep(ArpStep step) {
  if (step.heldIndex == 0 && step.octave == 0) {
    if (step.semitone == STEP_REST) return "REST";
    if (step.semitone == STEP_RELEASE) return "OFF";
  }
  std::string s = std::to_string(step.heldIndex);
  // The semitone is written whenever an octave follows, because the fields are read by position:
  // {1, 0, 2} becomes "1:0:2".
  if (step.semitone != 0 || step.octave != 0) s += ":" + std::to_string(step.semitone);
  if (step.octave != 0) s += ":" + std::to_string(step.octave);
  return s;
}

}  // namespace corv::songtool

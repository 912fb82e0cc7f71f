// libFuzzer target: random edits, made one after another, on the seed songs (the carried song,
// the examples and a small song in the styles the format allows: flow and block, counts, lists,
// anchors and aliases). Nothing crashes; every edit is refused with a message or gives a text that
// compiles (apply() compiles it and refuses it otherwise); an edit that sets something, made
// again, changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/modules/kinds.h"
#include "tools/songtool/edit/song_edit.h"

namespace {

using namespace corv;
using namespace corv::songtool;
using namespace corv::songtool::edit;

// Covers each writing style in one seed: flow maps beside block ones, a pattern as block text with
// counts, as a flow list with a count and as a map with rows and lines, a module and a pattern
// shared through anchors and aliases, and an order list with a "-" entry.
const char* const kSmall = R"(# flow and block, counts, lists, anchors
song: {ticks_per_row: 6, rows_per_beat: 4, master: mix}
tracks:
  - name: lead
    note_columns: 2
    controls: [3, none]
    volume: 80%
    instrument:
      modules:
        - name: out
          kind: Output
          inputs: {left: filt, right: filt}
        - &pitch {name: pitch, kind: VoicePitch}
        - name: osc
          kind: Oscillator
          params:
            shape: saw
          inputs: {frequency: pitch}
        - name: filt
          kind: Filter
          params: {type: lowpass, cutoff: 2 kHz, resonance: {raw: 20}}
          inputs: {input: osc}
          automation:
            cutoff: {key: 3, low: 200 Hz, high: 5 kHz}
  - name: mix
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: l, right: l}}
        - *pitch
        - {name: l, kind: BusInput, params: {source: mix_left}}
sequences:
  lead:
    patterns:
      a: &a |
        C-4 ... 2:0 .
        3
        E-4 G-4 . .
        3
      b: ["C-4 ... . .", 7]
      c: *a
      d: {rows: 8, lines: "A-3 C-4 1:9 ."}
    order: [a, b, c, d]
  mix:
    patterns:
      m: |
        C-4
        7
    order: [m, m, -, m]
)";

// Reads a file relative to CORV_SOURCE_DIR as raw bytes; a file that cannot be opened yields empty
// text.
std::string readSource(const char* relative) {
  std::ifstream in(std::string(CORV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Loaded once, on first use, and kept for the whole run. The order matters: the entry point picks
// the first four by index and the carried song as the last one. A seed that does not load aborts
// at once rather than leaving the fuzzer with fewer songs.
const std::vector<SongText>& seeds() {
  static const std::vector<SongText> songs = [] {
    std::vector<SongText> all;
    for (const std::string& text : {std::string(kSmall), readSource("songs/examples/minimal.yaml"),
                                    readSource("songs/examples/tutorial.yaml"),
                                    readSource("songs/examples/tutorial_combined.yaml"),
                                    readSource("songs/corvalune.yaml")}) {
      auto song = SongText::load(text);
      if (!song) {
        std::fprintf(stderr, "seed song does not load: %s\n", song.status().toString().c_str());
        std::abort();
      }
      all.push_back(std::move(*song));
    }
    return all;
  }();
  return songs;
}

// What a song offers to edit: tracks, their patterns with their lengths and their modules.
struct Names {
  std::vector<std::string> tracks;
  std::vector<std::vector<SongOutline::Pattern>> patterns;  // by track
  std::vector<std::vector<std::string>> modules;
  // The kind of each module, per track, read at the same indices as the module names.
  std::vector<std::vector<uint32_t>> kinds;
  // True when each track has its own pattern list; otherwise namesOf gives every track a copy of
  // the shared list.
  bool perTrack = false;
};

Names namesOf(const SongText& song) {
  Names n;
  n.tracks = song.compiled().trackNames;
  n.modules = song.compiled().moduleNames;
  for (const TrackDesc& t : song.compiled().song.tracks) {
    n.kinds.emplace_back();
    for (const ModuleDesc& m : t.instrument.modules) n.kinds.back().push_back(m.kind);
  }
  const SongOutline o = song.outline();
  n.perTrack = o.perTrack;
  for (size_t t = 0; t < n.tracks.size(); ++t)
    n.patterns.push_back(o.perTrack ? o.trackPatterns[t] : o.patterns);
  return n;
}

// Edits drawn from the input: mostly of names and values the song has, now and then anything.
class EditMaker {
 public:
  // Keeps a reference into the song's compiled description, so it must not outlive `song`; the
  // entry point makes one per edit and drops it in the same statement.
  EditMaker(FuzzedDataProvider& in, const SongText& song)
      : in_(in), names_(namesOf(song)), song_(song.compiled().song) {}

  // Draws a track, then a pattern and a module of it, each replaced now and then by random text,
  // then one of 24 edit kinds; numbers are drawn mostly inside the track's rows, columns and
  // positions.
  SongEdit next() {
    const int track = index(names_.tracks.size());
    const std::string t = odd() ? text() : names_.tracks[track];
    const auto& patterns = names_.patterns[track];
    const int pattern = index(patterns.size());
    const std::string p = pattern < 0 || odd() ? text() : patterns[pattern].name;
    // With no pattern drawn, row numbers are drawn as for a 64-row pattern.
    const int rows = pattern < 0 ? 64 : patterns[pattern].rows;
    const int module = index(names_.modules[track].size());
    const std::string m = module < 0 || odd() ? text() : names_.modules[track][module];
    // Without a module there is no kind, and param() and input() then fall back to random text or
    // numbers.
    const KindInfo* kind = module < 0 ? nullptr : kindInfo(names_.kinds[track][module]);
    const TrackDesc& tr = song_.tracks[track];
    const int notes = tr.noteColumns;
    const int controls = static_cast<int>(tr.controlKeys.size());
    const int positions = static_cast<int>(song_.orderList.size());
    switch (in_.ConsumeIntegralInRange(0, 23)) {
      case 0:
        return SetNote{{t, p, below(rows), below(notes)}, in_.ConsumeIntegral<uint8_t>()};
      case 1:
        return SetControl{
            {t, p, below(rows), below(controls)},
            {in_.ConsumeIntegralInRange<uint8_t>(0, 11), in_.ConsumeIntegral<uint8_t>()}};
      case 2:
        return InsertRow{t, p, below(rows)};
      case 3:
        return DeleteRow{t, p, below(rows)};
      case 4:
        // One draw in eight tries -1 to 256 rows, otherwise mostly 0 to 64.
        return SetPatternRows{t, p, odd() ? in_.ConsumeIntegralInRange(-1, 256) : below(65)};
      case 5:
        // A per-track order takes no pattern name here; with a shared order the name is given half
        // the time.
        return InsertPosition{below(positions + 1), names_.perTrack || in_.ConsumeBool() ? "" : p};
      case 6:
        return DeletePosition{below(positions)};
      case 7:
        return MovePosition{below(positions), below(positions)};
      case 8:
        return ClonePosition{below(positions)};
      case 9:
        // Per-track songs get the track name and shared ones an empty name, each flipped one draw
        // in eight; one draw in four sets the entry to "-".
        return SetOrderEntry{names_.perTrack != odd() ? t : "", below(positions),
                             in_.ConsumeIntegralInRange(0, 3) == 0 ? "-" : p};
      case 10:
        return edit::SetParam{t, m, param(kind, false), raw()};
      case 11:
        return RemoveParam{t, m, param(kind, false)};
      case 12:
        return SetAutomation{t,
                             m,
                             param(kind, true),
                             in_.ConsumeIntegralInRange(-130, 130),
                             in_.ConsumeIntegral<uint16_t>(),
                             in_.ConsumeIntegral<uint16_t>()};
      case 13:
        return RemoveAutomation{t, m, param(kind, true)};
      case 14: {
        // The kind comes from every known kind, not only those in the song, and up to two of its
        // parameters are set.
        const KindInfo& k = allKinds()[index(allKinds().size())];
        AddModule a{t,
                    odd() ? m : "m" + std::to_string(in_.ConsumeIntegral<uint8_t>()),
                    odd() ? text() : k.name,
                    {}};
        const int count = in_.ConsumeIntegralInRange(0, 2);
        for (int i = 0; i < count; ++i) a.params.emplace_back(param(&k, false), raw());
        return a;
      }
      case 15:
        return DeleteModule{t, m};
      case 16:
        return RenameModule{t, m,
                            odd() ? text() : "r" + std::to_string(in_.ConsumeIntegral<uint8_t>())};
      case 17:
        // The source is empty half the time and otherwise, mostly, a module of the same track.
        return SetInput{t, m, input(kind), in_.ConsumeBool() ? moduleOf(track) : ""};
      case 18:
        return SetTrackVolume{t, in_.ConsumeIntegral<uint8_t>()};
      case 19:
        return SetControlKey{t, below(controls), in_.ConsumeIntegral<uint8_t>()};
      case 20: {
        // Column counts stay within 0 to 4 unless an odd draw widens either end to -1 or 9;
        // control keys likewise number up to 3, or up to 9.
        SetTrackColumns c{t, in_.ConsumeIntegralInRange(odd() ? -1 : 0, odd() ? 9 : 4), {}};
        const int count = in_.ConsumeIntegralInRange(0, odd() ? 9 : 3);
        for (int i = 0; i < count; ++i) c.controlKeys.push_back(in_.ConsumeIntegral<uint8_t>());
        return c;
      }
      case 21: {
        SetCells cells{t, p, {}};
        const int count = in_.ConsumeIntegralInRange(0, 4);
        for (int i = 0; i < count; ++i) {
          SetCells::Cell c;
          // A control cell is drawn only when the track has control columns, and its column is
          // bounded by the count of that kind of column.
          c.control = controls > 0 && in_.ConsumeBool();
          c.row = below(rows);
          c.column = below(c.control ? controls : notes);
          c.note = in_.ConsumeIntegral<uint8_t>();
          c.value = {in_.ConsumeIntegralInRange<uint8_t>(0, 11), in_.ConsumeIntegral<uint8_t>()};
          cells.cells.push_back(c);
        }
        return cells;
      }
      case 22:
        return ExpandAlias{t, in_.ConsumeBool() ? m : "", p};
      default:
        // One draw in eight renames to a name the song already has, possibly the track's own.
        return RenameTrack{t, odd() ? names_.tracks[index(names_.tracks.size())]
                                    : "t" + std::to_string(in_.ConsumeIntegral<uint8_t>())};
    }
  }

 private:
  // One draw in eight: something the song does not have.
  bool odd() { return in_.ConsumeIntegralInRange(0, 7) == 0; }
  // Returns -1 for an empty list, otherwise an index inside it.
  int index(size_t size) {
    return size == 0 ? -1 : in_.ConsumeIntegralInRange<int>(0, static_cast<int>(size) - 1);
  }
  // Mostly 0..n - 1; now and then just outside.
  int below(int n) {
    // An odd draw, or no valid value at all, picks from -1 to n + 1: n = 4 gives -1 to 5, and n =
    // 0 gives -1 to 1, none of them inside.
    if (n <= 0 || odd()) return in_.ConsumeIntegralInRange(-1, std::max(n, 0) + 1);
    return in_.ConsumeIntegralInRange(0, n - 1);
  }
  std::string text() { return in_.ConsumeRandomLengthString(6); }
  // Half the time a small value, 0 to 300, otherwise any 32-bit value.
  uint32_t raw() {
    return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 300)
                             : in_.ConsumeIntegral<uint32_t>();
  }
  // Falls back to text when the track has no modules.
  std::string moduleOf(int track) {
    const auto& modules = names_.modules[track];
    return modules.empty() || odd() ? text() : modules[index(modules.size())];
  }
  // A parameter of the kind (an automatable one when asked), now and then any name.
  std::string param(const KindInfo* kind, bool automatable) {
    std::vector<std::string> names;
    for (size_t k = 0; kind != nullptr && k < kind->params.size(); ++k) {
      // Only parameters whose automatable field has a nonzero low byte count as automatable here.
      if (!automatable || (kind->params[k].spec.automatable & 0xFF) != 0)
        names.push_back(kind->params[k].name);
    }
    if (names.empty() || odd()) return text();
    return names[index(names.size())];
  }
  std::string input(const KindInfo* kind) {
    // Without a known input, the input is named by a number as text, usually 0 to 15.
    if (kind == nullptr || kind->inputs.empty() || odd()) return std::to_string(below(16));
    return kind->inputs[index(kind->inputs.size())].name;
  }

  // Shared with the entry point, so every draw here uses up input that later edits would otherwise
  // read.
  FuzzedDataProvider& in_;
  Names names_;
  const SongDescription& song_;
};

// Edits that set something to a value: made twice, the second one changes nothing.
bool setsAValue(const SongEdit& e) {
  // The excluded edits act again when repeated, as a second InsertRow adds another row, or refer
  // to something the first one removed or renamed.
  return !std::holds_alternative<InsertRow>(e) && !std::holds_alternative<DeleteRow>(e) &&
         !std::holds_alternative<InsertPosition>(e) && !std::holds_alternative<DeletePosition>(e) &&
         !std::holds_alternative<MovePosition>(e) && !std::holds_alternative<ClonePosition>(e) &&
         !std::holds_alternative<AddModule>(e) && !std::holds_alternative<DeleteModule>(e) &&
         !std::holds_alternative<RenameModule>(e) && !std::holds_alternative<RenameTrack>(e) &&
         !std::holds_alternative<ExpandAlias>(e);
}

// Prints what failed and the text to look at, then aborts so libFuzzer records the input as a
// crash.
[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const auto& songs = seeds();
  // The carried song is slow to compile: one input in eight edits it, with fewer edits.
  const int pick = in.ConsumeIntegralInRange(0, 7);
  const bool carried = pick == 7;
  // Picks 0 to 6 map through % 4 to the first four seeds, so kSmall, minimal and tutorial get two
  // picks in eight each and tutorial_combined one; pick 7 is the carried song, last in seeds().
  // The song is a copy, so the seeds stay as loaded.
  SongText song = songs[carried ? songs.size() - 1 : static_cast<size_t>(pick % 4)];
  // Up to six edits, or two on the carried song, stopping early once the input is used up.
  for (int step = 0; step < (carried ? 2 : 6) && in.remaining_bytes() > 0; ++step) {
    // Made from the song as it is now, so later edits draw on names and lengths left by earlier
    // ones.
    const SongEdit edit = EditMaker(in, song).next();
    // A made edit's text has been compiled by apply(), which refuses one that does not compile.
    auto edited = song.apply(edit);
    if (!edited) {
      // A refusal must explain itself; the song's text is printed so the case can be reproduced.
      if (edited.status().message().empty()) fail("a refusal without a message", song.text());
      continue;
    }
    // Applied again to the edited song, the edit must succeed and leave the text unchanged.
    if (setsAValue(edit)) {
      auto again = edited->apply(edit);
      if (!again) fail("the same edit refused the second time", again.status().toString());
      if (again->text() != edited->text())
        fail("the same edit changed the text again", again->text());
    }
    // Only an accepted edit replaces the song; after a refused one the next step edits the same
    // song.
    song = std::move(*edited);
  }
  return 0;
}

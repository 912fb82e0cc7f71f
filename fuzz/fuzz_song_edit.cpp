// libFuzzer target: random edits, made one after another, on the seed songs (the carried song,
// the examples and a small song in the styles the format allows: flow and block, counts, lists,
// anchors and aliases). Every edit is refused with a message or gives a text that compiles on its
// own; an edit that sets something, made again, changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/modules/kinds.h"
#include "tools/songtool/diagnostics.h"
#include "tools/songtool/edit/song_edit.h"

namespace {

using namespace corv;
using namespace corv::songtool;
using namespace corv::songtool::edit;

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

std::string readSource(const char* relative) {
  std::ifstream in(std::string(CORV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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

// The names a song offers: tracks, each track's patterns and modules.
struct Names {
  std::vector<std::string> tracks;
  std::vector<std::vector<std::string>> patterns;  // by track
  std::vector<std::vector<std::string>> modules;
};

Names namesOf(const SongText& song) {
  const SourceTree& tree = song.tree();
  Names n;
  n.tracks = song.compiled().trackNames;
  n.modules = song.compiled().moduleNames;
  const int root = tree.root();
  const int seqs = tree.deref(tree.get(root, "sequences"));
  const int combined = tree.deref(tree.get(root, "patterns"));
  for (const std::string& t : n.tracks) {
    const int pats = seqs >= 0 ? tree.deref(tree.get(tree.get(seqs, t), "patterns")) : combined;
    std::vector<std::string> names;
    for (int e = 0; pats >= 0 && e < tree.entryCount(pats); ++e)
      names.push_back(tree.scalar(tree.keyOf(pats, e)));
    n.patterns.push_back(names);
  }
  return n;
}

class EditMaker {
 public:
  EditMaker(FuzzedDataProvider& in, const SongText& song) : in_(in), names_(namesOf(song)) {}

  SongEdit next() {
    const int track = index(names_.tracks.size());
    const std::string t = name(names_.tracks);
    const std::string p = name(at(names_.patterns, track));
    const std::string m = name(at(names_.modules, track));
    switch (in_.ConsumeIntegralInRange(0, 20)) {
      case 0:
        return SetNote{cell(t, p), in_.ConsumeIntegral<uint8_t>()};
      case 1:
        return SetControl{cell(t, p),
                          {in_.ConsumeIntegral<uint8_t>(), in_.ConsumeIntegral<uint8_t>()}};
      case 2:
        return InsertRow{t, p, small(70)};
      case 3:
        return DeleteRow{t, p, small(70)};
      case 4:
        return SetPatternRows{t, p, small(260)};
      case 5:
        return InsertPosition{small(30), in_.ConsumeBool() ? p : ""};
      case 6:
        return DeletePosition{small(30)};
      case 7:
        return MovePosition{small(30), small(30)};
      case 8:
        return ClonePosition{small(30)};
      case 9:
        return SetOrderEntry{in_.ConsumeBool() ? t : "", small(30), in_.ConsumeBool() ? p : "-"};
      case 10:
        return edit::SetParam{t, m, param(track, m), raw()};
      case 11:
        return RemoveParam{t, m, param(track, m)};
      case 12:
        return SetAutomation{t,
                             m,
                             param(track, m),
                             in_.ConsumeIntegralInRange(-130, 130),
                             in_.ConsumeIntegral<uint16_t>(),
                             in_.ConsumeIntegral<uint16_t>()};
      case 13:
        return RemoveAutomation{t, m, param(track, m)};
      case 14: {
        AddModule a{t, in_.ConsumeBool() ? m : in_.ConsumeRandomLengthString(6), kindName(), {}};
        const int count = in_.ConsumeIntegralInRange(0, 2);
        for (int i = 0; i < count; ++i) a.params.emplace_back(paramOf(a.kind), raw());
        return a;
      }
      case 15:
        return DeleteModule{t, m};
      case 16:
        return RenameModule{
            t, m,
            in_.ConsumeBool() ? name(at(names_.modules, track)) : in_.ConsumeRandomLengthString(6)};
      case 17:
        return SetInput{t, m, input(track, m),
                        in_.ConsumeBool() ? name(at(names_.modules, track)) : ""};
      case 18:
        return SetTrackVolume{t, in_.ConsumeIntegral<uint8_t>()};
      case 19:
        return SetControlKey{t, small(9), in_.ConsumeIntegral<uint8_t>()};
      default:
        return RenameTrack{
            t, in_.ConsumeBool() ? name(names_.tracks) : in_.ConsumeRandomLengthString(6)};
    }
  }

 private:
  static const std::vector<std::string>& at(const std::vector<std::vector<std::string>>& v, int i) {
    static const std::vector<std::string> none;
    return i >= 0 && static_cast<size_t>(i) < v.size() ? v[i] : none;
  }
  int index(size_t size) {
    return size == 0 ? -1 : in_.ConsumeIntegralInRange<int>(0, static_cast<int>(size) - 1);
  }
  // Mostly a name the song has; now and then any short string.
  std::string name(const std::vector<std::string>& names) {
    if (names.empty() || in_.ConsumeIntegralInRange(0, 15) == 0)
      return in_.ConsumeRandomLengthString(6);
    return names[index(names.size())];
  }
  int small(int hi) { return in_.ConsumeIntegralInRange(-1, hi); }
  uint32_t raw() {
    return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 300)
                             : in_.ConsumeIntegral<uint32_t>();
  }
  CellRef cell(const std::string& t, const std::string& p) { return {t, p, small(70), small(9)}; }
  std::string kindName() {
    const auto kinds = allKinds();
    if (in_.ConsumeIntegralInRange(0, 15) == 0) return in_.ConsumeRandomLengthString(10);
    return kinds[index(kinds.size())].name;
  }
  // A parameter or input name of any kind: the module's kind is not looked up, so that names the
  // kind lacks are tried as well.
  std::string param(int, const std::string&) { return paramOf(kindName()); }
  std::string paramOf(const std::string& kind) {
    const KindInfo* k = kindByName(kind);
    if (k == nullptr || k->params.empty() || in_.ConsumeIntegralInRange(0, 15) == 0)
      return in_.ConsumeRandomLengthString(8);
    return k->params[index(k->params.size())].name;
  }
  std::string input(int, const std::string&) {
    const KindInfo* k = kindByName(kindName());
    if (k == nullptr || k->inputs.empty() || in_.ConsumeBool()) return std::to_string(small(17));
    return k->inputs[index(k->inputs.size())].name;
  }

  FuzzedDataProvider& in_;
  Names names_;
};

// Edits that set something to a value: made twice, the second one changes nothing.
bool setsAValue(const SongEdit& e) {
  return !std::holds_alternative<InsertRow>(e) && !std::holds_alternative<DeleteRow>(e) &&
         !std::holds_alternative<InsertPosition>(e) && !std::holds_alternative<DeletePosition>(e) &&
         !std::holds_alternative<MovePosition>(e) && !std::holds_alternative<ClonePosition>(e) &&
         !std::holds_alternative<AddModule>(e) && !std::holds_alternative<DeleteModule>(e) &&
         !std::holds_alternative<RenameModule>(e) && !std::holds_alternative<RenameTrack>(e);
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const auto& songs = seeds();
  // The carried song is slow to compile: one input in eight edits it.
  const int pick = in.ConsumeIntegralInRange(0, 7);
  SongText song = songs[pick == 7 ? songs.size() - 1 : static_cast<size_t>(pick % 4)];
  for (int step = 0; step < 6 && in.remaining_bytes() > 0; ++step) {
    const SongEdit edit = EditMaker(in, song).next();
    auto edited = song.apply(edit);
    if (!edited) {
      if (edited.status().message().empty()) fail("a refusal without a message", song.text());
      continue;
    }
    Diagnostics diag("edited.yaml");
    if (!compileSongText(edited->text(), diag))
      fail("an edited text that does not compile", edited->text());
    if (setsAValue(edit)) {
      auto again = edited->apply(edit);
      if (!again) fail("the same edit refused the second time", again.status().toString());
      if (again->text() != edited->text())
        fail("the same edit changed the text again", again->text());
    }
    song = std::move(*edited);
  }
  return 0;
}

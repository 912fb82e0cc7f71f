// songtool note: one note of a track's instrument sounds exactly as the same note written at the
// start of a one-pattern song and rendered; bad requests are refused with what is wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/song/stream_codec.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/note_command.h"
#include "tools/songtool/render_command.h"
#include "tools/songtool/song_compiler.h"

namespace corv::songtool {
namespace {

namespace fs = std::filesystem;

// 49 rows of 6 Blocks: exactly one second. The lead sends to an echo on the master's bus 0.
const char* kSong = R"(
song:
  ticks_per_row: 6
  rows_per_beat: 4
  master: master
  order: [p]
tracks:
  - name: lead
    note_columns: 1
    volume: 200
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: amp, right: amp, send0: amp},
           params: {send0_bus: 0, send0_follows_volume: 1}}
        - {name: pitch, kind: VoicePitch}
        - {name: osc, kind: Oscillator, params: {shape: saw}, inputs: {frequency: pitch}}
        - {name: env, kind: Envelope, params: {attack: 0.01 s, decay: 0.2 s, sustain: 0.6,
           release: 0.3 s, time_scale: 1, attack_curve: 0, decay_curve: 0, release_curve: 0}}
        - {name: amp, kind: Multiply, inputs: {a: osc, b: env}}
  - name: other
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: osc, right: osc}}
        - {name: osc, kind: Oscillator, params: {shape: sine}, inputs: {frequency: f}}
        - {name: f, kind: Constant, params: {value: 220}}
  - name: master
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: l, right: r}}
        - {name: l, kind: BusInput, params: {source: mix_left}}
        - {name: r, kind: BusInput, params: {source: mix_right}}
patterns:
  p:
    rows: 49
    tracks:
      lead: ["C-4"]
)";

class Note : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("songtool_note_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    song_ = (dir_ / "song.yaml").string();
    std::ofstream(song_) << kSong;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir_;
  std::string song_;
};

// No device is ever opened by these tests.
Result<std::unique_ptr<SoundDevice>> noDevice() { return Status::io("no device in tests"); }

TEST_F(Note, SoundsAsTheSameNoteWrittenAtTheStartOfASong) {
  NoteRequest note;
  note.track = "lead";
  note.note = "C-4";
  note.lengthSeconds = 1;
  note.tailSeconds = 1;
  note.output = (dir_ / "note.f32").string();
  std::ostringstream err;
  ASSERT_EQ(noteCommand(song_, note, noDevice, err), 0) << err.str();

  // The row's note starts the voice in Block 0; the section's end releases it after one second.
  // The other track (a drone without notes) is left out, as the note leaves it out.
  RenderRequest render;
  render.length = RenderLength::Section;
  render.section.tailSeconds = 1;
  render.selection.solo = {"lead"};
  std::ostringstream out;
  ASSERT_EQ(renderCommand(song_, render, (dir_ / "render.f32").string(), out, err), 0)
      << err.str();
  const std::string a = read("note.f32"), b = read("render.f32");
  ASSERT_EQ(a.size(), size_t{2 * 294} * BLOCK_SAMPLES * 4);
  EXPECT_TRUE(a == b) << "the note and the render differ";
  EXPECT_NE(a, std::string(a.size(), '\0'));
}

TEST_F(Note, RefusesWhatTheSongDoesNotHave) {
  struct Case {
    const char* track;
    const char* note;
    double length;
    const char* error;
  };
  const Case cases[] = {
      {"bass", "C-4", 1, "track bass: no such track"},
      {"master", "C-4", 1, "track master: that is the master track"},
      {"lead", "H-4", 1, "note H-4: not a note"},
      {"lead", "OFF", 1, "note OFF: not a note"},
      {"lead", "C-4", 0, "--length must be above 0"},
  };
  for (const Case& c : cases) {
    NoteRequest note;
    note.track = c.track;
    note.note = c.note;
    note.lengthSeconds = c.length;
    note.output = (dir_ / "x.wav").string();
    std::ostringstream err;
    EXPECT_EQ(noteCommand(song_, note, noDevice, err), EXIT_USAGE) << c.error;
    EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(dir_ / "x.wav"));
  }
}

}  // namespace
}  // namespace corv::songtool

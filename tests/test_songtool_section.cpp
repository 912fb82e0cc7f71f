// Sections of a song: where --from starts and --to / --once stop, the tail after the last row,
// stems that add up to the master's input, and the solo, mute and dry selection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/base/fp_mode.h"
#include "engine/song/stream_codec.h"
#include "tests/fixtures/result_value.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/render_command.h"
#include "tools/songtool/section.h"
#include "tools/songtool/song_compiler.h"
#include "tools/songtool/track_selection.h"

namespace corv::songtool {
namespace {

namespace fs = std::filesystem;

const std::string kMinimal = std::string(CORV_SOURCE_DIR) + "/songs/examples/minimal.yaml";

std::vector<uint8_t> compiled(const std::string& path) {
  Diagnostics diag(path);
  auto song = compileSongFile(path, diag);
  if (!song) throw std::runtime_error("does not compile: " + path);
  return song->bytes;
}

std::vector<float> render(std::span<const uint8_t> stream, const Section& s,
                          const std::function<void(const Engine&)>& onBlock = {}) {
  std::unique_ptr<Engine> e = valueOrFail(loadSong(stream));
  return renderSection(*e, s, onBlock);
}

Section section(int from, int to, double tail) {
  Section s;
  s.from = from;
  s.to = to;
  s.tailSeconds = tail;
  return s;
}

double energy(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum;
}

TEST(Section, ToAndOnceStopAfterTheirLastRowAndTheTailFollows) {
  const std::vector<uint8_t> stream = compiled(kMinimal);
  const SongDescription d = valueOrFail(decodeSong(stream));
  auto rowsBlocks = [&](int first, int last) {
    int64_t rows = 0;
    for (int o = first; o <= last; ++o) rows += d.patterns[d.orderList[o]].rowCount;
    return rows * d.ticksPerRow;
  };
  struct Case {
    int from, to;
    double tail;
    int64_t blocks;
  };
  const int last = static_cast<int>(d.orderList.size()) - 1;
  const Case cases[] = {
      {0, 0, 0.0, rowsBlocks(0, 0)},           {1, 1, 0.0, rowsBlocks(1, 1)},
      {0, -1, 0.0, rowsBlocks(0, last)},        // --once: the whole order list
      {1, -1, 1.0, rowsBlocks(1, last) + 294},  // 1 s = 294 Blocks, rounded up
      {0, 1, 0.5, rowsBlocks(0, 1) + 147},
  };
  for (const Case& c : cases) {
    const std::vector<float> out = render(stream, section(c.from, c.to, c.tail));
    EXPECT_EQ(static_cast<int64_t>(out.size() / BLOCK_SAMPLES), c.blocks)
        << c.from << ".." << c.to << " tail " << c.tail;
  }
}

// The lead's mix in the first Block of a section.
std::vector<float> firstLeadBlock(std::span<const uint8_t> stream, int from) {
  std::vector<float> first;
  render(stream, section(from, from, 0.0), [&](const Engine& e) {
    if (first.empty())
      first.assign(e.mix.trackMix(0, e.blocksDone - 1),
                   e.mix.trackMix(0, e.blocksDone - 1) + BLOCK_SAMPLES);
  });
  return first;
}

TEST(Section, FromSoundsThePositionsFirstRowAtFrameZero) {
  // Position 1 starts with a lead note on its first row: it is heard in the first Block of the
  // section, and without that note the lead is silent there (nothing of position 0 carries over).
  const std::vector<uint8_t> stream = compiled(kMinimal);
  SongDescription without = valueOrFail(decodeSong(stream));
  PatternDesc& theme = without.patterns[without.orderList[1]];
  ASSERT_NE(theme.note(0, 0, 0), 0);
  theme.setNote(0, 0, 0, 0);
  const std::vector<float> with = firstLeadBlock(stream, 1);
  const std::vector<float> silent = firstLeadBlock(encodeSong(without), 1);
  EXPECT_GT(energy(with, 0, with.size()), 0.0);
  EXPECT_EQ(energy(silent, 0, silent.size()), 0.0);
}

TEST(Section, TheTailRingsOutWithTheSequencerStopped) {
  const std::vector<uint8_t> stream = compiled(kMinimal);
  const std::vector<float> body = render(stream, section(0, -1, 0.0));
  std::vector<SequencerPosition> positions;
  const std::vector<float> tailed = render(stream, section(0, -1, 2.0), [&](const Engine& e) {
    positions.push_back(e.sequencer.position);
  });
  ASSERT_GT(tailed.size(), body.size());
  // The rows play as without a tail.
  EXPECT_EQ(std::memcmp(tailed.data(), body.data(), body.size() * sizeof(float)), 0);
  // No row moves any more, and what was playing fades instead of stopping or starting again.
  const size_t bodyBlocks = body.size() / BLOCK_SAMPLES;
  for (size_t b = bodyBlocks; b < positions.size(); ++b) {
    EXPECT_EQ(positions[b].orderPos, positions[bodyBlocks - 1].orderPos);
    EXPECT_EQ(positions[b].row, positions[bodyBlocks - 1].row);
    EXPECT_EQ(positions[b].tick, positions[bodyBlocks - 1].tick);
  }
  const size_t half = 22050 * 2;
  const double early = energy(tailed, body.size(), body.size() + half);
  const double late = energy(tailed, tailed.size() - half, tailed.size());
  EXPECT_GT(early, 0.0);
  EXPECT_LT(late, early / 10);
}

TEST(Section, ALoopStartsAgainAtFromAfterTheLastRow) {
  const std::vector<uint8_t> stream = compiled(kMinimal);
  std::unique_ptr<Engine> e = valueOrFail(loadSong(stream));
  Section s = section(1, 1, 2.0);
  s.loop = true;
  ScopedEngineRounding rounding;
  SectionPlayer player(*e, s);
  const int64_t pass = e->song.patternAt(1).rowCount * e->song.song.ticksPerRow;
  // Three passes and a little: never a tail, the position always within the section.
  for (int64_t b = 0; b < 3 * pass + 10; ++b) {
    ASSERT_TRUE(player.next());
    EXPECT_EQ(e->sequencer.position.orderPos, 1) << b;
    EXPECT_FALSE(e->sequencer.stopped);
  }
  ASSERT_EQ(player.marks().size(), 4u);
  for (size_t i = 0; i < player.marks().size(); ++i) {
    EXPECT_EQ(player.marks()[i].frame, static_cast<int64_t>(i) * pass * BLOCK_FRAMES);
    EXPECT_EQ(player.marks()[i].orderPos, 1);
  }
}

std::vector<float> readFloatWav(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> x((b.size() - 58) / 4);
  std::memcpy(x.data(), b.data() + 58, x.size() * 4);
  return x;
}

class SectionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("songtool_section_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SectionFiles, StemsAddUpToTheMastersInput) {
  RenderRequest request;
  request.stemsDir = (dir_ / "stems").string();
  std::ostringstream out, err;
  ASSERT_EQ(renderCommand(kMinimal, request, (dir_ / "x.f32").string(), out, err), 0) << err.str();

  // The master's input of every Block, from a render of the same section: the mix of the Block
  // before, which the master hears.
  const std::vector<uint8_t> stream = compiled(kMinimal);
  std::vector<float> masterInput;
  double masterVolume = 0;
  render(stream, request.section, [&](const Engine& e) {
    masterInput.insert(masterInput.end(), e.mix.masterInput, e.mix.masterInput + BLOCK_SAMPLES);
    masterVolume = e.tracks[e.song.song.masterTrack].volume;
  });
  const std::vector<float> lead = readFloatWav(dir_ / "stems" / "00-lead.wav");
  const std::vector<float> arp = readFloatWav(dir_ / "stems" / "01-arp.wav");
  ASSERT_EQ(lead.size(), masterInput.size());
  ASSERT_EQ(arp.size(), masterInput.size());
  size_t differing = 0;
  ScopedEngineRounding rounding;  // the mix is summed under the engine's rounding
  for (size_t i = 0; i + BLOCK_SAMPLES < lead.size(); ++i) {
    // Summed in track order from zero, as the mix is, then scaled by the master's volume.
    const float sum = static_cast<float>(
        static_cast<double>(static_cast<float>(0.0 + static_cast<double>(lead[i]))) + arp[i]);
    differing += static_cast<float>(static_cast<double>(sum) * masterVolume) !=
                 masterInput[i + BLOCK_SAMPLES];
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(energy(lead, 0, lead.size()), 0.0);
  EXPECT_GT(energy(arp, 0, arp.size()), 0.0);
  EXPECT_TRUE(fs::exists(dir_ / "stems" / "output.wav"));
}

TEST(Solo, SelectsTracksByNameOrIndexAndRefusesTheMasterAndUnknownTracks) {
  const std::vector<uint8_t> stream = compiled(kMinimal);
  std::unique_ptr<Engine> e = valueOrFail(loadSong(stream));
  const std::vector<std::string> names = {"lead", "arp", "master"};
  struct Case {
    std::vector<std::string> solo, mute;
    uint32_t muted;
    const char* error;  // part of the message, or nullptr
  };
  const Case cases[] = {
      {{}, {}, 0u, nullptr},
      {{"lead"}, {}, 0b010u, nullptr},
      {{"1"}, {}, 0b001u, nullptr},
      {{"lead", "arp"}, {}, 0u, nullptr},
      {{}, {"arp"}, 0b010u, nullptr},
      {{"lead"}, {"lead"}, 0b011u, nullptr},
      {{"bass"}, {}, 0u, "--solo bass: no such track (tracks 0 to 2: lead, arp, master)"},
      {{}, {"7"}, 0u, "--mute 7: no such track"},
      {{}, {"0001"}, 0u, "--mute 0001: no such track"},
      {{}, {"master"}, 0u, "--mute master: that is the master track"},
      {{"2"}, {}, 0u, "--solo 2: that is the master track"},
  };
  for (const Case& c : cases) {
    const auto muted = resolveTrackSelection(*e, names, {c.solo, c.mute, false});
    if (c.error == nullptr) {
      ASSERT_TRUE(muted.ok()) << muted.status().toString();
      EXPECT_EQ(*muted, c.muted);
    } else {
      EXPECT_EQ(muted.status().code(), StatusCode::InvalidData);
      EXPECT_NE(muted.status().toString().find(c.error), std::string::npos)
          << muted.status().toString();
    }
  }
}

// A lead that sends into a reverb return (bus 1), whose own send feeds an echo return (bus 2); a
// ducked pad that plays notes and reads bus 1 only as a side chain; drums that send nothing.
const char* const kSends = R"(
song: {ticks_per_row: 4, rows_per_beat: 4, master: master}
tracks:
  - name: lead
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: osc, right: osc, send0: osc}, params: {send0_bus: 1}}
        - {name: pitch, kind: VoicePitch}
        - {name: osc, kind: Oscillator, inputs: {frequency: pitch}}
  - name: drums
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: osc, right: osc}}
        - {name: pitch, kind: VoicePitch}
        - {name: osc, kind: Oscillator, params: {shape: 2}, inputs: {frequency: pitch}}
  - name: verb
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: bus, right: bus, send0: bus}, params: {send0_bus: 2}}
        - {name: bus, kind: BusInput, params: {source: 1}}
  - name: echo
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: late, right: late}}
        - {name: bus, kind: BusInput, params: {source: 2}}
        - {name: late, kind: Delay, params: {time: 0.1 s, gain: 64/127}, inputs: {input: bus}}
  - name: ducked
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: vca, right: vca}}
        - {name: pitch, kind: VoicePitch}
        - {name: osc, kind: Oscillator, inputs: {frequency: pitch}}
        - {name: side, kind: BusInput, params: {source: 1}}
        - {name: vca, kind: Multiply, inputs: {a: osc, b: side}}
  - name: master
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: l, right: r}}
        - {name: l, kind: BusInput, params: {source: 8}}
        - {name: r, kind: BusInput, params: {source: 9}}
sequences:
  lead: {patterns: {a: ["C-4", 7]}, order: [a]}
  drums: {patterns: {a: ["C-2", 7]}, order: [a]}
  ducked: {patterns: {a: ["E-3", 7]}, order: [a]}
)";

std::vector<uint8_t> sendsSong() {
  Diagnostics diag("sends.yaml");
  auto song = compileSongText(kSends, diag);
  if (!song) {
    std::ostringstream err;
    diag.print(err);
    throw std::runtime_error("the sends song does not compile:\n" + err.str());
  }
  return song->bytes;
}

TEST(Solo, ASoloedTrackKeepsTheReturnTracksItSendsIntoUnlessDry) {
  std::unique_ptr<Engine> e = valueOrFail(loadSong(sendsSong()));
  const std::vector<std::string> names = {"lead", "drums", "verb", "echo", "ducked", "master"};
  constexpr uint32_t lead = 1, drums = 2, verb = 4, echo = 8, ducked = 16;
  struct Case {
    std::vector<std::string> solo, mute;
    bool dry;
    uint32_t muted;
  };
  const Case cases[] = {
      {{"lead"}, {}, false, drums | ducked},  // the returns, through verb into echo
      {{"lead"}, {}, true, drums | verb | echo | ducked},
      {{"drums"}, {}, false, lead | verb | echo | ducked},  // sends nothing
      {{"verb"}, {}, false, lead | drums | ducked},         // a return soloed keeps its own
      {{"ducked"}, {}, false, lead | drums | verb | echo},  // a side chain is no return
      {{"lead"}, {"echo"}, false, drums | echo | ducked},   // --mute wins
      {{"lead", "drums"}, {}, true, verb | echo | ducked},
      {{}, {"verb"}, false, verb},  // --mute alone leaves the rest as they are
  };
  for (const Case& c : cases) {
    const auto muted = resolveTrackSelection(*e, names, {c.solo, c.mute, c.dry});
    ASSERT_TRUE(muted.ok()) << muted.status().toString();
    EXPECT_EQ(*muted, c.muted) << "solo " << c.solo.front() << (c.dry ? " --dry" : "");
  }
}

// The mixer's switches as masks, dry per track: a dry soloed track brings no returns, while a
// soloed track that is not dry still brings its own.
TEST(Solo, MasksResolveAsTheOptionsWithDryPerTrack) {
  const TrackRoles roles = valueOrFail(trackRoles(sendsSong()));
  constexpr uint32_t lead = 1, drums = 2, verb = 4, echo = 8, ducked = 16, master = 32;
  struct Case {
    TrackMasks masks;
    uint32_t muted;
    const char* error;  // part of the message, or nullptr
  };
  const Case cases[] = {
      {{}, 0u, nullptr},
      {{lead, 0, 0}, drums | ducked, nullptr},
      {{lead, 0, lead}, drums | verb | echo | ducked, nullptr},
      {{lead, 0, drums}, drums | ducked, nullptr},  // dry on a track not soloed: no effect
      {{verb, 0, verb}, lead | drums | echo | ducked, nullptr},  // a dry return: not its echo
      {{lead | verb, 0, lead}, drums | ducked, nullptr},         // the soloed verb brings the echo
      {{lead, echo, 0}, drums | echo | ducked, nullptr},         // mute wins
      {{0, verb | lead, lead}, verb | lead, nullptr},            // no solo: dry does nothing
      {{master, 0, 0}, 0u, "solo track 5: that is the master track"},
      {{0, master, 0}, 0u, "mute track 5: that is the master track"},
      {{0, 0, 1u << 6}, 0u, "dry track 6: the song has 6 tracks (0..5)"},
      {{1u << 31, 0, 0}, 0u, "solo track 31: the song has 6 tracks"},
  };
  for (const Case& c : cases) {
    const auto muted = resolveTrackMasks(roles, c.masks);
    SCOPED_TRACE(testing::Message()
                 << "solo " << c.masks.solo << " mute " << c.masks.mute << " dry " << c.masks.dry);
    if (c.error == nullptr) {
      ASSERT_TRUE(muted.ok()) << muted.status().toString();
      EXPECT_EQ(*muted, c.muted);
    } else {
      EXPECT_EQ(muted.status().code(), StatusCode::InvalidData);
      EXPECT_NE(muted.status().toString().find(c.error), std::string::npos)
          << muted.status().toString();
    }
  }
}

TEST(Solo, TheSoloedTracksReturnsAreHeardAsInTheMix) {
  const std::vector<uint8_t> stream = sendsSong();
  const std::vector<std::string> names = {"lead", "drums", "verb", "echo", "ducked", "master"};
  // The master's input and the verb's mix of every Block.
  auto run = [&](const TrackSelection& selection, std::vector<float>* verbMix) {
    std::unique_ptr<Engine> e = valueOrFail(loadSong(stream));
    e->mix.mutedTracks = valueOrFail(resolveTrackSelection(*e, names, selection));
    std::vector<float> inputs;
    renderSection(*e, section(0, -1, 0.5), [&](const Engine& en) {
      inputs.insert(inputs.end(), en.mix.masterInput, en.mix.masterInput + BLOCK_SAMPLES);
      const float* v = en.mix.trackMix(2, en.blocksDone - 1);
      verbMix->insert(verbMix->end(), v, v + BLOCK_SAMPLES);
    });
    return inputs;
  };
  std::vector<float> verbAll, verbSolo, verbDry;
  const std::vector<float> all = run({}, &verbAll);
  const std::vector<float> solo = run({{"lead"}, {}, false}, &verbSolo);
  const std::vector<float> dry = run({{"lead"}, {}, true}, &verbDry);
  // Only the lead sends into the reverb, so its return sounds exactly as in the whole mix...
  EXPECT_GT(energy(verbAll, 0, verbAll.size()), 0.0);
  EXPECT_EQ(verbSolo, verbAll);
  // ... and the master hears it with the solo; the dry solo is the lead alone.
  EXPECT_GT(energy(solo, 0, solo.size()), energy(dry, 0, dry.size()));
  EXPECT_GT(energy(dry, 0, dry.size()), 0.0);
  EXPECT_NE(solo, all);  // the drums and the ducked pad are out
}

TEST(Solo, MutedTracksLeaveTheMixAndTheRestStaysAsItWas) {
  const std::vector<uint8_t> stream = compiled(kMinimal);
  auto masterInputs = [&](uint32_t muted, std::vector<float>* leadMix) {
    std::unique_ptr<Engine> e = valueOrFail(loadSong(stream));
    e->mix.mutedTracks = muted;
    std::vector<float> inputs;
    renderSection(*e, section(0, -1, 0.0), [&](const Engine& en) {
      inputs.insert(inputs.end(), en.mix.masterInput, en.mix.masterInput + BLOCK_SAMPLES);
      leadMix->insert(leadMix->end(), en.mix.trackMix(0, en.blocksDone - 1),
                      en.mix.trackMix(0, en.blocksDone - 1) + BLOCK_SAMPLES);
    });
    return inputs;
  };
  std::vector<float> leadAll, leadSolo, leadNone;
  const std::vector<float> all = masterInputs(0, &leadAll);
  const std::vector<float> soloLead = masterInputs(0b010, &leadSolo);
  const std::vector<float> none = masterInputs(0b011, &leadNone);
  // Nothing reaches the master when every track is muted.
  EXPECT_EQ(energy(none, 0, none.size()), 0.0);
  // The soloed track renders exactly as in the full mix, and is all the master hears.
  EXPECT_EQ(leadSolo, leadAll);
  ASSERT_EQ(soloLead.size(), all.size());
  EXPECT_NE(soloLead, all);
  EXPECT_GT(energy(soloLead, 0, soloLead.size()), 0.0);
}

}  // namespace
}  // namespace corv::songtool

namespace corv::songtool {
namespace {

// Runs through the Block scheduler give the Blocks and marks of one Block at a time, wherever the
// section starts and ends: at the order list's wrap, with and without a tail, at a count that
// ends inside a position.
TEST(SectionRuns, RenderTheSameBlocksAndMarksAsOneBlockAtATime) {
  struct Case {
    const char* song;
    Section section;
  };
  Section counted;
  counted.bounded = false;
  counted.blocks = 5000;  // past the end of the order list, and inside a position
  const std::string tutorial = std::string(CORV_SOURCE_DIR) + "/songs/examples/tutorial.yaml";
  const Case cases[] = {
      {kMinimal.c_str(), section(0, -1, 2.0)}, {kMinimal.c_str(), section(1, 1, 0.5)},
      {kMinimal.c_str(), section(0, -1, 0.0)}, {kMinimal.c_str(), counted},
      {tutorial.c_str(), section(0, -1, 2.0)}, {tutorial.c_str(), counted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.song) + " from " + std::to_string(c.section.from) + " to " +
                 std::to_string(c.section.to) + (c.section.bounded ? "" : " (counted)"));
    const std::vector<uint8_t> stream = compiled(c.song);
    std::vector<PositionMark> oneMarks, runMarks;
    std::unique_ptr<Engine> one = valueOrFail(loadSong(stream));
    const std::vector<float> byBlock = renderSection(*one, c.section, {}, &oneMarks);
    std::unique_ptr<Engine> runs = valueOrFail(loadSong(stream));
    int64_t reported = 0;
    std::vector<float> told;  // the runs as the callback saw them, one after another
    const std::vector<float> byRun = renderSectionInRuns(
        *runs, c.section,
        [&](int64_t blocks, std::span<const float> run) {
          reported = blocks;
          told.insert(told.end(), run.begin(), run.end());
        },
        &runMarks);
    ASSERT_EQ(byRun.size(), byBlock.size());
    EXPECT_EQ(std::memcmp(byRun.data(), byBlock.data(), byRun.size() * sizeof(float)), 0);
    EXPECT_EQ(reported * BLOCK_SAMPLES, static_cast<int64_t>(byRun.size()));
    ASSERT_EQ(told.size(), byRun.size());
    EXPECT_EQ(std::memcmp(told.data(), byRun.data(), told.size() * sizeof(float)), 0);
    ASSERT_EQ(runMarks.size(), oneMarks.size());
    for (size_t i = 0; i < oneMarks.size(); ++i) {
      EXPECT_EQ(runMarks[i].frame, oneMarks[i].frame);
      EXPECT_EQ(runMarks[i].orderPos, oneMarks[i].orderPos);
    }
  }
}

}  // namespace
}  // namespace corv::songtool

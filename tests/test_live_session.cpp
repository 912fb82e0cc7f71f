// The live session: a replaced song keeps what the change allows (checked against a plain engine
// that takes the same change by hand), auditions, the transport's ranges against a section's
// render, data faults that are reported while the session plays on, and determinism of a script
// of changes over thread counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/fp_mode.h"
#include "engine/block_pipeline.h"
#include "engine/graph/instrument.h"
#include "engine/live/live_session.h"
#include "engine/live/song_change.h"
#include "engine/modules/dynamics.h"
#include "engine/modules/envelope.h"
#include "engine/modules/filter.h"
#include "engine/modules/kinds.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/routing.h"
#include "engine/modules/sampler.h"
#include "engine/song/song_model.h"
#include "engine/song/stream_codec.h"
#include "tests/fixtures/result_value.h"
#include "tools/songtool/render_command.h"
#include "tools/songtool/section.h"
#include "tools/songtool/song_compiler.h"

namespace corv {
namespace {

// Five tracks: a lead sending to a reverb return, two-voice chords, a Sampler that records an
// oscillator at load, the reverb return and a master mixing the other tracks.
const char* kSong = R"(
song:
  ticks_per_row: 6
  rows_per_beat: 4
  master: master
  order: [a, b, a]
tracks:
  - name: lead
    note_columns: 1
    volume: 200
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: filt, right: filt, send0: filt},
           params: {send0_bus: 0, send0_follows_volume: 1}}
        - {name: pitch, kind: VoicePitch}
        - {name: osc, kind: Oscillator, params: {shape: saw}, inputs: {frequency: pitch}}
        - {name: env, kind: Envelope, params: {attack: 0.01 s, decay: 0.2 s, sustain: 0.6,
           release: 0.3 s, time_scale: 1, attack_curve: 0, decay_curve: 0, release_curve: 0}}
        - {name: amp, kind: Multiply, inputs: {a: osc, b: env}}
        - {name: filt, kind: Filter, params: {type: lowpass, cutoff: 1200 Hz, resonance: 30},
           inputs: {input: amp}}
  - name: chords
    note_columns: 2
    volume: 150
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: amp, right: amp}}
        - {name: pitch, kind: VoicePitch}
        - {name: osc, kind: Oscillator, params: {shape: triangle}, inputs: {frequency: pitch}}
        - {name: env, kind: Envelope, params: {attack: 0.05 s, decay: 0.5 s, sustain: 0.5,
           release: 0.8 s, time_scale: 1, attack_curve: 0, decay_curve: 0, release_curve: 0}}
        - {name: amp, kind: Multiply, inputs: {a: osc, b: env}}
  - name: smp
    note_columns: 1
    volume: 180
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: play, right: play}}
        - {name: pitch, kind: VoicePitch}
        - {name: rec, kind: Oscillator, params: {shape: pulse}, inputs: {frequency: tone}}
        - {name: tone, kind: Constant, params: {value: 440}}
        - {name: play, kind: Sampler, params: {note: 9, octave: 4, length: {raw: 13}, end: 1, loop: loop},
           inputs: {source: rec, frequency: pitch}}
  - name: verb
    note_columns: 1
    volume: 255
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: rev, right: rev}}
        - {name: bus, kind: BusInput, params: {source: bus0}}
        - {name: rev, kind: Reverb, params: {wet: 0.5, room: 1, comb_feedback: {raw: 50},
           allpass_feedback: {raw: 31}, damping: {raw: 31}, mix: 1}, inputs: {input: bus}}
  - name: master
    note_columns: 1
    volume: 255
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: l, right: r}}
        - {name: l, kind: BusInput, params: {source: mix_left}}
        - {name: r, kind: BusInput, params: {source: mix_right}}
patterns:
  a:
    rows: 16
    tracks:
      lead: ["C-4", 3, "E-4", 3, "G-4", 1, "OFF", 5]
      chords: ["C-3 E-3", 7, "OFF OFF", 7]
      smp: ["A-3", 7, "C-4", 7]
  b:
    rows: 16
    tracks:
      lead: ["A-3", 5, "OFF", 9]
      chords: ["F-3 A-3", 15]
      smp: ["E-3", 15]
)";

// Track names in the order the fixture declares them; the Track enum below indexes the same order,
// so kTracks[t] names track t.
const std::vector<std::string> kTracks = {"lead", "chords", "smp", "verb", "master"};
enum Track { LEAD, CHORDS, SMP, VERB, MASTER };

// Compiles the YAML through songtool. On failure it throws with every diagnostic formatted, one
// per line, so a broken fixture fails its test with the compiler's messages rather than
// dereferencing an empty result.
SongDescription compiledSong(const std::string& text = kSong) {
  songtool::Diagnostics diag("fixture");
  auto song = songtool::compileSongText(text, diag);
  if (!song) {
    std::string all;
    for (const auto& d : diag.all()) all += diag.format(d) + "\n";
    throw std::runtime_error("fixture does not compile:\n" + all);
  }
  return song->song;
}

// Positions of the lead's Modules in the fixture's list (out 0, pitch 1, osc 2, env 3, amp 4, filt
// 5). Only the lead is covered; map::at throws std::out_of_range for any other name.
int moduleIndex(const std::string& name) {
  static const std::map<std::string, int> lead = {{"osc", 2}, {"env", 3}, {"filt", 5}};
  return lead.at(name);
}

// Track labels only, with no module labels. Tests that address a Module by name fill
// labels.modules themselves.
SongLabels labelsFor(const std::vector<std::string>& tracks) { return SongLabels{tracks, {}}; }

// Returns the description's parameter by reference so a test can edit it in place. A row past the
// end of the stored list grows the list with default entries first: a list of 3 and a row of index
// 5 become 6 entries.
template <class P>
ParamDesc& param(SongDescription& s, int track, int module, P row) {
  auto& params = s.tracks[track].instrument.modules[module].params;
  if (params.size() <= indexOf(row)) params.resize(indexOf(row) + 1);
  return params[indexOf(row)];
}

// What a session rendered: the output Blocks, and each track's heard mix.
struct Take {
  // Interleaved output samples, BLOCK_SAMPLES per Block, appended across renderInto calls.
  std::vector<float> output;
  // One vector per possible track; only tracks below a Block's trackCount grow.
  std::vector<std::vector<float>> tracks = std::vector<std::vector<float>>(MAX_TRACKS);
  // One entry per rendered Block, like playing below, so both index by absolute Block number.
  std::vector<SequencerPosition> positions;
  std::vector<bool> playing;
  std::vector<int64_t> started;  // the Blocks marked as a play command's first
};

// Appends to take, so calls concatenate: 150 Blocks and then 250 give Blocks 0 to 399 in one Take,
// matching plainRender's indexing.
void renderInto(LiveSession& s, int blocks, Take& take) {
  s.render(blocks, [&](const LiveBlock& b) {
    take.output.insert(take.output.end(), b.output, b.output + BLOCK_SAMPLES);
    for (int t = 0; t < b.trackCount; ++t) {
      take.tracks[t].insert(take.tracks[t].end(), b.trackMix[t], b.trackMix[t] + BLOCK_SAMPLES);
    }
    take.positions.push_back(b.at);
    take.playing.push_back(b.playing);
    if (b.started) take.started.push_back(b.index);
  });
}

// awakeThreads is min(workers + 1, 2): 1, 2 or 9 workers all give 2. A failed open throws with the
// status text, so tests need no check.
std::unique_ptr<LiveSession> openSession(const SongDescription& song, bool playing,
                                         int workers = 2) {
  LiveOptions options;
  options.workerCount = workers;
  options.awakeThreads = std::min(workers + 1, 2);
  options.playing = playing;
  auto s = LiveSession::open(encodeSong(song), labelsFor(kTracks), options);
  if (!s) throw std::runtime_error(s.status().toString());
  return std::move(*s);
}

// A plain engine's output Blocks, with `between` run on the engine after `first` Blocks.
std::vector<float> plainRender(const SongDescription& song, int first, int second,
                               const std::function<void(Engine&)>& between = {}) {
  // The plain engine renders under the engine's rounding while its Blocks are compared bit for bit
  // with a session's.
  ScopedEngineRounding rounding;
  LoadOptions options;
  // The same worker count as openSession's default.
  options.workerCount = 2;
  std::unique_ptr<Engine> e = valueOrFail(loadSong(encodeSong(song), options));
  std::vector<float> out;
  BlockHooks hooks;
  // Both renderBlocks calls append to one vector, so its Block numbers run on across `between`.
  hooks.after = [&out](int, const float* o) { out.insert(out.end(), o, o + BLOCK_SAMPLES); };
  renderBlocks(*e, first, hooks);
  // Runs after exactly `first` Blocks. An empty function is skipped, giving a plain render of
  // first + second Blocks.
  if (between) between(*e);
  renderBlocks(*e, second, hooks);
  return out;
}

// "" when equal, else where the two first differ (vectors of Blocks print badly).
std::string differs(const std::vector<float>& a, const std::vector<float>& b) {
  // A size mismatch is reported before any sample is looked at.
  if (a.size() != b.size())
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // Compares bits, not values: NaNs with equal bits match, and 0.0 against -0.0 counts as a
    // difference.
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      // The message names the sample and the Block that holds it (i / BLOCK_SAMPLES), then both
      // values.
      return "sample " + std::to_string(i) + " (Block " + std::to_string(i / BLOCK_SAMPLES) +
             "): " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
    }
  }
  return "";
}

// True when every sample in [from, to) is exactly zero; to is clamped to the vector's size.
bool silent(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, x.size());
  return std::all_of(x.begin() + static_cast<ptrdiff_t>(from),
                     x.begin() + static_cast<ptrdiff_t>(to), [](float v) { return v == 0.0f; });
}

// Samples of Blocks fromBlock up to, not including, toBlock. The caller keeps toBlock within x's
// Blocks.
std::vector<float> slice(const std::vector<float>& x, int fromBlock, int toBlock) {
  return {x.begin() + fromBlock * BLOCK_SAMPLES, x.begin() + toBlock * BLOCK_SAMPLES};
}

// ---- Replacing the song ----

TEST(LiveReplace, ParameterChangesKeepEveryVoiceAndTail) {
  // b differs from a only in parameters and a track setting (lead cutoff, chords sustain, reverb
  // volume), so the replacement must keep every voice.
  const SongDescription a = compiledSong();
  SongDescription b = a;
  param(b, LEAD, moduleIndex("filt"), FilterParam::Cutoff).raw = 3000;
  param(b, CHORDS, 3, EnvelopeParam::Sustain).raw = 20;
  b.tracks[VERB].volume = 120;

  // Replaced after Block 149 of a playing session; 400 Blocks in all.
  auto session = openSession(a, true);
  Take take;
  renderInto(*session, 150, take);
  ASSERT_TRUE(session->replaceSong(encodeSong(b), labelsFor(kTracks)).ok());
  renderInto(*session, 250, take);

  // The same change taken by hand into a plain engine between the same Blocks.
  const std::vector<float> expected = plainRender(a, 150, 250, [&](Engine& e) {
    setParameter(*e.instruments[LEAD].modules[moduleIndex("filt")], indexOf(FilterParam::Cutoff),
                 param(b, LEAD, moduleIndex("filt"), FilterParam::Cutoff));
    setParameter(*e.instruments[CHORDS].modules[3], indexOf(EnvelopeParam::Sustain),
                 param(b, CHORDS, 3, EnvelopeParam::Sustain));
    // The reverb's volume reaches the engine through its track settings, rebuilt from b's track
    // description.
    buildTrackSettings(b.tracks[VERB], e.tracks[VERB]);
  });
  EXPECT_EQ(differs(take.output, expected), "");
  // Without the hand-made changes the output differs, so the equality above is not met trivially.
  EXPECT_NE(differs(take.output, plainRender(a, 150, 250)), "") << "the change is heard";
  // b rendered from its own start differs over the same Blocks, which shows the session carried
  // its earlier state across the replacement.
  EXPECT_NE(differs(slice(take.output, 150, 400), slice(plainRender(b, 150, 250), 150, 400)), "")
      << "the song went on; it did not start again with the new values";
}

// Adding a Module changes the chords' graph, so only that track should be rebuilt from nothing.
TEST(LiveReplace, AGraphChangeStartsOnlyThatTrackFresh) {
  const SongDescription a = compiledSong();
  SongDescription b = a;
  // The chords get a Distortion after their amplifier.
  ModuleDesc shape;
  // The new Distortion reads the chords' amp (index 4) and lands at index 5, since the chords had
  // five Modules.
  shape.kind = KIND_DISTORTION;
  shape.links[0] = 4;
  auto& chords = b.tracks[CHORDS].instrument.modules;
  chords.push_back(shape);
  // The Output's left and right now read the Distortion instead of the amp.
  chords[0].links[0] = chords[0].links[1] = 5;

  // Track i of b comes from track i of a.
  const std::vector<int> origins = {0, 1, 2, 3, 4};
  SongChange::TrackReport fates[5];
  // The change is prepared without a session, only to read its per-track report.
  auto change = SongChange::prepare(a, b, origins, LoadBudget{}, {});
  ASSERT_TRUE(change.ok());
  for (int t = 0; t < 5; ++t) fates[t] = (*change)->report()[t];
  EXPECT_EQ(fates[CHORDS].fate, SongChange::TrackFate::Fresh);
  for (int t : {LEAD, SMP, VERB, MASTER}) {
    EXPECT_EQ(fates[t].fate, SongChange::TrackFate::Kept) << kTracks[t];
    EXPECT_EQ(fates[t].changedParameters, 0) << kTracks[t];
  }

  // Two identical sessions; only `changed` takes the replacement, after Block 199.
  auto changed = openSession(a, true);
  auto unchanged = openSession(a, true);
  Take x, y;
  renderInto(*changed, 200, x);
  renderInto(*unchanged, 200, y);
  ASSERT_TRUE(changed->replaceSong(encodeSong(b), labelsFor(kTracks)).ok());
  renderInto(*changed, 300, x);
  renderInto(*unchanged, 300, y);
  // The other tracks carry on exactly; the chords start again (with the note held, now distorted).
  for (int t : {LEAD, SMP, VERB}) EXPECT_EQ(differs(x.tracks[t], y.tracks[t]), "") << kTracks[t];
  // Blocks 0 through 200 still match, so the fresh chords are first heard at Block 201.
  EXPECT_EQ(differs(slice(x.tracks[CHORDS], 0, 201), slice(y.tracks[CHORDS], 0, 201)), "");
  EXPECT_NE(differs(slice(x.tracks[CHORDS], 201, 500), slice(y.tracks[CHORDS], 201, 500)), "");
}

// Changing a Module that a Sampler records at load must re-record that Sampler and nothing more.
TEST(LiveReplace, ARecordedSourceRebuildsOnlyItsSampler) {
  const SongDescription a = compiledSong();
  SongDescription b = a;
  // Module 2 is the recorded oscillator `rec`; module 4, the one reported rebuilt, is the Sampler
  // `play`.
  param(b, SMP, 2, OscillatorParam::Shape).raw = 2;  // the recorded oscillator becomes a saw
  auto change = SongChange::prepare(a, b, {}, LoadBudget{}, {});
  ASSERT_TRUE(change.ok());
  const auto& report = (*change)->report()[SMP];
  EXPECT_EQ(report.fate, SongChange::TrackFate::Rebuilt);
  EXPECT_EQ(report.rebuiltModules, std::vector<int>{4});

  // The Sampler plays what a fresh load records, from the next Block on; nothing else restarts.
  auto live = openSession(a, true);
  Take take;
  renderInto(*live, 120, take);
  ASSERT_TRUE(live->replaceSong(encodeSong(b), labelsFor(kTracks)).ok());
  renderInto(*live, 200, take);
  // The reference rebuilds the Sampler by hand: it loads b's smp instrument on its own, sets the
  // oscillator's shape, and swaps the freshly loaded Sampler into the engine's instrument.
  const std::vector<float> expected = plainRender(a, 120, 200, [&](Engine& e) {
    Instrument fresh;
    // Loading pre-renders the Sampler's recording, so it runs under the engine's rounding as well.
    ScopedEngineRounding rounding;
    loadInstrument(fresh, b.tracks[SMP].instrument, b.tracks[SMP].noteColumns);
    Instrument& inst = e.instruments[SMP];
    setParameter(*inst.modules[2], indexOf(OscillatorParam::Shape),
                 param(b, SMP, 2, OscillatorParam::Shape));
    std::swap(inst.modules[4], fresh.modules[4]);
    // The swapped Module takes the engine instrument's stamp rather than the one from `fresh`.
    inst.modules[4]->stamp = inst.stamp;
    // Every input is relinked from b's links, with link 0 meaning unconnected. The swapped
    // Sampler's inputs point into `fresh`, which is destroyed at the end of this lambda, and the
    // Output must read the new Sampler.
    for (size_t i = 0; i < inst.modules.size(); ++i) {
      for (int j = 0; j < MAX_INPUTS; ++j) {
        const int l = b.tracks[SMP].instrument.modules[i].links[j];
        inst.modules[i]->inputs[j] = l == 0 ? nullptr : inst.modules[l].get();
      }
    }
  });
  EXPECT_EQ(differs(take.output, expected), "");
}

// The lead and chords swap places in b, both in the track list and in every pattern's note and
// control columns, so the music itself is unchanged.
TEST(LiveReplace, TracksFollowTheirNamesWhenTheOrderChanges) {
  const SongDescription a = compiledSong();
  SongDescription b = a;
  std::swap(b.tracks[LEAD], b.tracks[CHORDS]);
  for (PatternDesc& p : b.patterns) {
    if (p.notes.size() > 1) std::swap(p.notes[0], p.notes[1]);
    if (p.controls.size() > 1) std::swap(p.controls[0], p.controls[1]);
  }
  const std::vector<std::string> swapped = {"chords", "lead", "smp", "verb", "master"};

  auto moved = openSession(a, true);
  auto still = openSession(a, true);
  Take x, y;
  renderInto(*moved, 100, x);
  renderInto(*still, 100, y);
  // The swapped labels let the session match tracks by name rather than by position.
  ASSERT_TRUE(moved->replaceSong(encodeSong(b), labelsFor(swapped)).ok());
  renderInto(*moved, 200, x);
  renderInto(*still, 200, y);
  // The output is identical, and after the replacement each track's mix shows up at its new index.
  EXPECT_EQ(differs(x.output, y.output), "");
  EXPECT_EQ(differs(slice(x.tracks[0], 101, 300), slice(y.tracks[CHORDS], 101, 300)), "");
  EXPECT_EQ(differs(slice(x.tracks[1], 101, 300), slice(y.tracks[LEAD], 101, 300)), "");
}

// The positions checked in these tests run at six Blocks a row: 120 Blocks are 20 rows, 16 of
// position 0 and 4 of position 1.
TEST(LiveReplace, TheRowGoesOnAndIsClampedIntoAShorterSong) {
  const SongDescription a = compiledSong();
  auto live = openSession(a, true);
  Take take;
  renderInto(*live, 6 * 20, take);  // position 1, row 4
  SongDescription b = a;
  // With one order position left, position 1 no longer exists.
  b.orderList = {0};  // one position left: the playing position 1 is clamped to 0
  ASSERT_TRUE(live->replaceSong(encodeSong(b), labelsFor(kTracks)).ok());
  renderInto(*live, 1, take);
  // The position is clamped to 0 while the row (4) is kept.
  EXPECT_EQ(take.positions.back().orderPos, 0);
  EXPECT_EQ(take.positions.back().row, 4);
}

// A refusal must leave the playing song untouched.
TEST(LiveReplace, ARefusedSongChangesNothing) {
  const SongDescription a = compiledSong();
  auto live = openSession(a, true);
  Take take;
  renderInto(*live, 50, take);
  // Three bytes that do not decode as a song; the labels are left to their default.
  const std::vector<uint8_t> damaged = {1, 2, 3};
  EXPECT_FALSE(live->replaceSong(damaged).ok());
  // Checked on a prepared change, not on the session: a 1024-byte budget refuses even an unchanged
  // song as too large.
  LoadBudget tiny;
  tiny.memoryBytes = 1024;
  auto over = SongChange::prepare(a, a, {}, tiny, {});
  EXPECT_FALSE(over.ok());
  EXPECT_NE(over.status().message().find("too large"), std::string::npos);
  renderInto(*live, 100, take);
  // 150 Blocks equal a plain render of a, so neither refusal left a trace.
  EXPECT_EQ(differs(take.output, plainRender(a, 50, 100)), "");
}

// ---- Parameters ----

TEST(LiveParameter, ByNameAsAutomationWouldSetIt) {
  const SongDescription a = compiledSong();
  SongLabels labels = labelsFor(kTracks);
  // Module names for the lead in Module order, so "filt" resolves to index 5.
  labels.modules.resize(5);
  labels.modules[LEAD] = {"out", "pitch", "osc", "env", "amp", "filt"};
  LiveOptions options;
  options.playing = true;
  auto live = std::move(*LiveSession::open(encodeSong(a), labels, options));
  Take take;
  renderInto(*live, 80, take);
  ASSERT_TRUE(live->setParameter("lead", "filt", "cutoff", 400).ok());
  renderInto(*live, 80, take);
  SongDescription b = a;
  param(b, LEAD, 5, FilterParam::Cutoff).raw = 400;
  // The session's own song description carries the new raw value, byte for byte like b.
  EXPECT_EQ(encodeSong(*live->song()), encodeSong(b)) << "the session's song holds the value";
  const std::vector<float> expected = plainRender(a, 80, 80, [&](Engine& e) {
    setParameter(*e.instruments[LEAD].modules[5], indexOf(FilterParam::Cutoff),
                 param(b, LEAD, 5, FilterParam::Cutoff));
  });
  EXPECT_EQ(differs(take.output, expected), "");

  struct Case {
    const char *track, *module, *param;
    int32_t raw;
    const char* error;
  };
  // Each refusal must name its reason: unknown track, unknown module, unknown parameter, and raw
  // values just outside 0..10000 on both sides.
  const Case refused[] = {
      {"bass", "filt", "cutoff", 1, "no track bass"},
      {"lead", "lfo", "cutoff", 1, "no module lfo"},
      {"lead", "filt", "drive", 1, "no parameter drive"},
      {"lead", "filt", "cutoff", 10001, "raw values 0..10000"},
      {"lead", "filt", "cutoff", -1, "raw values 0..10000"},
  };
  for (const Case& c : refused) {
    const Status s = live->setParameter(c.track, c.module, c.param, c.raw);
    EXPECT_FALSE(s.ok()) << c.error;
    EXPECT_NE(s.message().find(c.error), std::string::npos) << s.message();
  }
}

TEST(LiveParameter, ATrackVolumeIsHeardAsTheSongWithThatVolume) {
  const SongDescription a = compiledSong();
  auto live = openSession(a, true);
  Take take;
  renderInto(*live, 80, take);
  // The master's volume applies on top of the lead's change; both must be heard.
  ASSERT_TRUE(live->setTrackVolume(LEAD, 60).ok());
  ASSERT_TRUE(live->setTrackVolume(MASTER, 200).ok());
  renderInto(*live, 80, take);
  SongDescription b = a;
  b.tracks[LEAD].volume = 60;
  b.tracks[MASTER].volume = 200;
  EXPECT_EQ(encodeSong(*live->song()), encodeSong(b)) << "the session's song holds the volumes";
  const std::vector<float> expected = plainRender(a, 80, 80, [&](Engine& e) {
    buildTrackSettings(b.tracks[LEAD], e.tracks[LEAD]);
    buildTrackSettings(b.tracks[MASTER], e.tracks[MASTER]);
  });
  EXPECT_EQ(differs(take.output, expected), "");
  EXPECT_NE(differs(take.output, plainRender(a, 80, 80)), "") << "the change is heard";
  // Track 5 is one past the fixture's last track (0..4).
  const Status s = live->setTrackVolume(5, 1);
  EXPECT_NE(s.message().find("no track 5"), std::string::npos) << s.message();
}

// ---- Auditions ----

TEST(LiveAudition, ANoteSoundsWhileStoppedAndStopsWhenReleased) {
  // Opened stopped: no rows play, but Blocks are still rendered.
  auto live = openSession(compiledSong(), false);
  Take take;
  renderInto(*live, 40, take);
  // (The Sampler track loops its recording with or without notes: that is the song.)
  for (int t : {LEAD, CHORDS}) EXPECT_TRUE(silent(take.tracks[t])) << "stopped: no rows play";
  // Chords note 58 at velocity 100, taken before Block 40.
  ASSERT_TRUE(live->noteOn(CHORDS, 58, 100).ok());
  renderInto(*live, 100, take);
  // Rendered in the next Block (40) and heard through the master one Block later, as every note.
  EXPECT_TRUE(silent(take.tracks[CHORDS], 0, 41 * BLOCK_SAMPLES));
  EXPECT_FALSE(silent(take.tracks[CHORDS], 41 * BLOCK_SAMPLES, 42 * BLOCK_SAMPLES));
  EXPECT_TRUE(silent(take.tracks[LEAD]));
  ASSERT_TRUE(live->noteOff(CHORDS, 58).ok());
  // The session has rendered 740 Blocks by now; from Block 700 the chords must be silent again.
  renderInto(*live, 600, take);  // the 0.8 s release, then silence
  EXPECT_TRUE(silent(take.tracks[CHORDS], 700 * BLOCK_SAMPLES));
  // An audition does not start the transport.
  EXPECT_FALSE(take.playing.back());
}

TEST(LiveAudition, VoicesTakeTurnsAndSecondNotesUseFreeVoices) {
  auto live = openSession(compiledSong(), false);
  Take take;
  // The chords have two voices: 40 takes voice 0 and 44 takes voice 1.
  ASSERT_TRUE(live->noteOn(CHORDS, 40).ok());
  ASSERT_TRUE(live->noteOn(CHORDS, 44).ok());
  ASSERT_TRUE(live->noteOn(CHORDS, 47).ok());  // both voices busy: voice 0's turn again
  renderInto(*live, 10, take);
  ASSERT_TRUE(live->noteOff(CHORDS, 40).ok());  // voice 0 plays 47 now: nothing to release
  ASSERT_TRUE(live->noteOff(CHORDS, 44).ok());
  ASSERT_TRUE(live->noteOff(CHORDS, 47).ok());
  renderInto(*live, 800, take);
  // Releasing 44 and 47 must leave no voice sounding; 40 has no voice left to release.
  EXPECT_TRUE(silent(take.tracks[CHORDS], 700 * BLOCK_SAMPLES)) << "no note hangs";

  struct Case {
    int track, note, velocity, voice;
  };
  // Refused: a track past the last (VERB + 5 is 8), notes 0 and 97, velocities 0 and 128, and
  // voice 16.
  for (const Case& c : {Case{VERB + 5, 40, 100, -1}, Case{LEAD, 0, 100, -1},
                        Case{LEAD, 97, 100, -1}, Case{LEAD, 40, 0, -1}, Case{LEAD, 40, 128, -1},
                        Case{LEAD, 40, 100, 16}}) {
    EXPECT_FALSE(live->noteOn(c.track, c.note, c.velocity, c.voice).ok())
        << c.track << " " << c.note << " " << c.velocity << " " << c.voice;
  }
}

TEST(LiveAudition, ANoteWhilePlayingAddsToTheSong) {
  const SongDescription a = compiledSong();
  auto with = openSession(a, true);
  auto without = openSession(a, true);
  Take x, y;
  renderInto(*with, 30, x);
  renderInto(*without, 30, y);
  // Note 70 at full velocity, forced onto voice 1 of the chords while the song plays.
  ASSERT_TRUE(with->noteOn(CHORDS, 70, 127, 1).ok());
  renderInto(*with, 30, x);
  renderInto(*without, 30, y);
  // The 30 Blocks before the note match exactly; after it only the chords' mix differs.
  EXPECT_EQ(differs(slice(x.output, 0, 30), slice(y.output, 0, 30)), "");
  EXPECT_NE(differs(x.tracks[CHORDS], y.tracks[CHORDS]), "");
  EXPECT_EQ(differs(x.tracks[LEAD], y.tracks[LEAD]), "");
}

// ---- Transport ----

TEST(LiveTransport, AFreshRangeSoundsAsTheSectionsRender) {
  const SongDescription a = compiledSong();
  const std::vector<uint8_t> stream = encodeSong(a);
  // The reference is songtool's render of order position 1 alone, plus a 0.5 s tail, from the same
  // encoded stream.
  songtool::Section section;
  section.from = 1;
  section.to = 1;
  section.tailSeconds = 0.5;
  std::unique_ptr<Engine> e = valueOrFail(loadSong(stream));
  const std::vector<float> expected = songtool::renderSection(*e, section);

  auto live = openSession(a, false);
  Take take;
  renderInto(*live, 25, take);  // a stopped session first: the fresh start forgets it
  // Plays position 1's rows 0 to 15 once, without looping; the last flag is the fresh start named
  // in the test.
  ASSERT_TRUE(live->play(PlayRange{{1, 0}, RowPosition{1, 15}, false, true}).ok());
  // The live take is as long as the section render, tail included, so their sizes match.
  const int blocks = static_cast<int>(expected.size() / BLOCK_SAMPLES);
  Take played;
  renderInto(*live, blocks, played);
  EXPECT_EQ(differs(played.output, expected), "");
  EXPECT_TRUE(played.playing.front());
  EXPECT_FALSE(played.playing.back()) << "stopped after the range; the tail rang";
}

TEST(LiveTransport, PlaysFromARowAndLoopsARange) {
  auto live = openSession(compiledSong(), false);
  // Loops from position 0 row 5 to position 1 row 2, both ends included.
  ASSERT_TRUE(live->play(PlayRange{{0, 5}, RowPosition{1, 2}, true, false}).ok());
  Take take;
  renderInto(*live, 6 * 30, take);
  EXPECT_EQ(take.positions.front().orderPos, 0);
  EXPECT_EQ(take.positions.front().row, 5);
  // 11 rows of position 0, then 3 of position 1, then position 0's row 5 again.
  EXPECT_EQ(take.positions[6 * 14].orderPos, 0);
  EXPECT_EQ(take.positions[6 * 14].row, 5);
  EXPECT_EQ(take.positions[6 * 14 - 1].orderPos, 1);
  EXPECT_EQ(take.positions[6 * 14 - 1].row, 2);
  // No Block ever leaves the range.
  for (const SequencerPosition& p : take.positions) {
    EXPECT_TRUE((p.orderPos == 0 && p.row >= 5) || (p.orderPos == 1 && p.row <= 2));
  }

  struct Case {
    PlayRange range;
    const char* error;
  };
  // Refused: a position past the three in the order list, row 16 of a 16-row pattern, and an end
  // before the start.
  const Case refused[] = {
      {PlayRange{{3, 0}, std::nullopt}, "position 3"},
      {PlayRange{{0, 16}, std::nullopt}, "row 16"},
      {PlayRange{{1, 0}, RowPosition{0, 4}}, "before the start"},
  };
  for (const Case& c : refused) {
    const Status s = live->play(c.range);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message().find(c.error), std::string::npos) << s.message();
  }
}

// A host counts the song's frames from a play command's first Block: every command marks one,
// also a stop and a play taken at the same Block and a play while playing; a loop going round and
// a Block without a command do not.
TEST(LiveTransport, EachPlayCommandMarksItsFirstBlockOnly) {
  auto live = openSession(compiledSong(), true);
  Take take;
  renderInto(*live, 10, take);
  // A stop followed by a play, both taken before Block 10.
  live->stop();
  ASSERT_TRUE(live->play(PlayRange{{0, 2}, RowPosition{0, 2}, true, false}).ok());
  // A one-row range is 6 Blocks, so 20 Blocks wrap it three times without marking any Block.
  renderInto(*live, 20, take);  // the one-row loop goes round three times
  ASSERT_TRUE(live->play(PlayRange{{1, 0}, std::nullopt}).ok());
  renderInto(*live, 5, take);
  live->stop();
  renderInto(*live, 5, take);
  // Block 0 is marked because the session opened playing; Block 10 by the stop-and-play; Block 30
  // by the play while playing. The stop at Block 35 marks nothing.
  EXPECT_EQ(take.started, (std::vector<int64_t>{0, 10, 30}));
  // A stop and a play taken at the same Block leave the session playing.
  EXPECT_TRUE(take.playing[10]);
}

TEST(LiveTransport, StopLetsTheTailsRing) {
  auto live = openSession(compiledSong(), true);
  Take take;
  renderInto(*live, 20, take);
  live->stop();
  renderInto(*live, 60, take);
  EXPECT_FALSE(take.playing[25]);
  // Stopping ends the rows, but voices release instead of being cut off.
  EXPECT_FALSE(silent(take.output, 21 * BLOCK_SAMPLES, 40 * BLOCK_SAMPLES)) << "releases ring";
  const LiveStatus status = live->status();
  // The Block count includes the Blocks rendered after the stop.
  EXPECT_EQ(status.blocks, 80);
  EXPECT_FALSE(status.playing);
}

// ---- Data faults ----

TEST(LiveFaults, AFaultIsReportedOnceAndTheSessionPlaysOn) {
  SongDescription a = compiledSong();
  // A Math Module with operation 3 between the lead's oscillator and its envelope.
  ModuleDesc math;
  math.kind = KIND_MATH;
  math.params.resize(paramCount(KIND_MATH));
  math.params[0].raw = 3;
  // The new Module reads the oscillator (2) and becomes index 6; the amp's first input is relinked
  // to it.
  math.links[0] = 2;
  auto& lead = a.tracks[LEAD].instrument.modules;
  lead.push_back(math);
  lead[4].links[0] = 6;
  SongLabels labels = labelsFor(kTracks);
  labels.modules.resize(5);
  // The seventh label names index 6, so the fault message can say "module broken".
  labels.modules[LEAD] = {"out", "pitch", "osc", "env", "amp", "filt", "broken"};
  LiveOptions options;
  options.playing = true;
  auto live = std::move(*LiveSession::open(encodeSong(a), labels, options));
  Take take;
  renderInto(*live, 100, take);
  const std::vector<LiveFault> faults = live->takeFaults();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].fault.kind, DataFaultKind::BadMathOperation);
  EXPECT_EQ(faults[0].fault.track, LEAD);
  EXPECT_EQ(faults[0].fault.module, 6);
  EXPECT_NE(faults[0].message.find("track lead, module broken"), std::string::npos)
      << faults[0].message;
  renderInto(*live, 100, take);
  EXPECT_TRUE(live->takeFaults().empty()) << "each fault once";
  // The lead stays silent through all 200 Blocks while the fault stands.
  EXPECT_TRUE(silent(take.tracks[LEAD]));
  // The chords still sound after Block 150.
  EXPECT_FALSE(silent(take.tracks[CHORDS], 150 * BLOCK_SAMPLES)) << "the other tracks play on";
}

// ---- Determinism ----

// A script of changes at fixed Blocks: replacements of both kinds, a parameter, notes, ranges,
// a stop and mutes.
std::vector<float> scripted(int workers) {
  const SongDescription a = compiledSong();
  SongDescription b = a;
  // b is a parameter-only change.
  param(b, LEAD, moduleIndex("filt"), FilterParam::Resonance).raw = 80;
  SongDescription c = b;
  // Giving the chords' oscillator a second input, from the envelope, is a new link, so c's change
  // starts the chords fresh.
  c.tracks[CHORDS].instrument.modules[2].links[1] = 3;  // a new link: the chords start fresh
  auto live = openSession(a, true, workers);
  Take take;
  renderInto(*live, 37, take);
  EXPECT_TRUE(live->replaceSong(encodeSong(b), labelsFor(kTracks)).ok());
  EXPECT_TRUE(live->noteOn(CHORDS, 61, 90).ok());
  renderInto(*live, 41, take);
  // Sets the Sampler's end by track, Module and row index rather than by names.
  EXPECT_TRUE(live->setParameter(SMP, 4, indexOf(SamplerParam::End), 128).ok());
  EXPECT_TRUE(live->play(PlayRange{{1, 3}, RowPosition{2, 1}, true, false}).ok());
  renderInto(*live, 170, take);
  // A bit mask over track indices: only the lead is muted.
  live->setMutedTracks(1u << LEAD);
  EXPECT_TRUE(live->replaceSong(encodeSong(c), labelsFor(kTracks)).ok());
  renderInto(*live, 90, take);
  EXPECT_TRUE(live->noteOff(CHORDS, 61).ok());
  live->stop();
  renderInto(*live, 60, take);
  EXPECT_TRUE(live->play(PlayRange{{0, 0}, std::nullopt, false, true}).ok());
  // 475 Blocks in all, each change at a fixed Block.
  renderInto(*live, 77, take);
  return take.output;
}

TEST(LiveDeterminism, TheSameChangesAtTheSameBlocksGiveTheSameBytes) {
  // The output is checked to be non-silent, so equal outputs are not trivially equal.
  const std::vector<float> one = scripted(1);
  EXPECT_FALSE(silent(one));
  // Nine workers and a repeat with one must give identical bits.
  EXPECT_EQ(differs(scripted(9), one), "");
  EXPECT_EQ(differs(scripted(1), one), "");
}

}  // namespace
}  // namespace corv

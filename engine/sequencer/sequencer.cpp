// The sequencer's share of a track's Block: row work before rendering, the step table after it.
// Runs on the thread rendering the track (initTracks: at load).
#include "engine/sequencer/sequencer.h"

#include <cmath>
#include <cstring>

#include "engine/base/numeric.h"
#include "engine/base/portable_math.h"
#include "engine/sequencer/automation.h"
#include "engine/sequencer/timing.h"

namespace corv {
namespace {

// 1/12 as a single-precision constant, used as a double.
constexpr double SEMITONE_EXPONENT = 0.0833333358168602;
// 1e-7 as a single-precision constant, used as a double: keeps an exact boundary from counting
// in the Block before it.
constexpr double STEP_EPSILON = 1.0000000116860974e-07;

// One step of voice row j: a rest, a release, or the held note it names (shifted).
void playStep(Track& track, const ArpStep& step, int j) {
  if (step.semitone == STEP_REST) return;
  if (step.semitone == STEP_RELEASE) {
    releaseVoice(track, j);
    return;
  }
  if (step.heldIndex < 0 || step.heldIndex >= HELD_NOTES) return;
  int n = track.heldNotes[step.heldIndex];
  if (n < 0) return;
  triggerNote(track, j, step.octave * 12 + n + step.semitone);
}

}  // namespace

// The step pass of track t after rendering, at the new position.
void playTrackSteps(const SequencerView& v, int t, const BlockTiming& timing) {
  Track& track = v.tracks[t];
  int32_t count = countArpSteps(v, t, timing.ticksPerRow);
  const SequencerPosition& pos = timing.next;

  if (track.arpTable < 0) {
    // A note on the next row's first tick: release its voice now so the new start finds the gate
    // off and the restart flag set.
    if (pos.tick == 0) {
      const Pattern& next = v.song.patternAt(pos.orderPos);
      for (int j = 0; j < track.noteColumns; ++j) {
        if (next.notes[t][j][pos.row] != NOTE_EMPTY) releaseVoice(track, j);
      }
    }
    track.arpStep = 0;
    return;
  }

  const ArpTable& table = v.song.arpTables[track.arpTable];
  bool running = track.arpStepLength > 0.0f && track.arpActive;
  if (!running) {
    track.arpStep = 0;
    return;
  }
  if (count <= 0) return;  // no boundary crossed: the counter keeps its step
  if (track.noteColumns == 0) {
    track.arpStep = 0;
    return;
  }
  int32_t stepPos = table.stepCount == 0 ? 0 : track.arpStep % table.stepCount;
  for (int j = 0; j < track.noteColumns; ++j) {
    // A step shorter than a Block crosses several boundaries; each pass replays the stored step.
    for (int32_t c = 0; c < count; ++c) playStep(track, table.steps[j][stepPos], j);
  }
  track.arpStep = table.stepCount == 0 ? 0 : (stepPos + 1) % table.stepCount;
}

void releaseVoice(Track& track, int v) {
  track.voiceGate[v] = false;
  track.voiceRestart[v] = true;
}

float noteFrequency(int n) {
  double exponent = static_cast<double>(n - 58) * SEMITONE_EXPONENT;
  return static_cast<float>(440.0 * libm::pow(2.0, exponent));
}

void startVoice(Track& track, int v, float frequency) {
  if (track.voiceGate[v]) track.voiceRestart[v] = true;
  track.voiceGate[v] = true;
  track.voiceFreq[v] = frequency;
  track.voiceVelocity[v] = 127;
  track.voiceOnset[v] = true;
}

void triggerNote(Track& track, int v, int n) { startVoice(track, v, noteFrequency(n)); }

void rebuildHeldNotes(Track& track) {
  int held = 0;
  for (int j = 0; j < track.noteColumns; ++j) {
    if (track.columnNote[j] >= 0) track.heldNotes[held++] = track.columnNote[j];
  }
  for (; held < HELD_NOTES; ++held) track.heldNotes[held] = -1;
  track.arpStep = 0;
}

void releaseAllVoices(Track& track) {
  track.arpActive = false;
  rebuildHeldNotes(track);
  for (int j = 0; j < track.noteColumns; ++j) {
    releaseVoice(track, j);
    track.columnNote[j] = -1;
  }
}

int32_t countArpSteps(const SequencerView& v, int t, int32_t ticksPerRow) {
  Track& track = v.tracks[t];
  if (track.arpTable < 0) return 0;
  const ArpTable& table = v.song.arpTables[track.arpTable];
  double q = static_cast<double>(ticksPerRow * v.song.song.rowsPerBeat) /
             static_cast<double>(table.stepsPerBeat);
  track.arpStepLength = static_cast<float>(q);
  if (std::fabs(static_cast<double>(track.arpPhase)) > q) track.arpPhase = 0.0f;
  if (!(track.arpStepLength > 0.0f) || !track.arpActive) return 0;

  double length = track.arpStepLength;
  int32_t a = truncToInt(track.arpPhase);
  float p1 = static_cast<float>(static_cast<double>(track.arpPhase) + 1.0);
  double x = std::floor(static_cast<double>(p1) / length - STEP_EPSILON);
  double y = std::floor(static_cast<double>(a) / length - STEP_EPSILON);
  int32_t count = truncToInt(x - y);
  track.arpPhase =
      static_cast<float>(static_cast<double>(p1) - static_cast<double>(count) * length);
  return count;
}

void playTrackRow(const SequencerView& v, int t, const BlockTiming& timing) {
  // Lanes first, every tick; they read neither the row's controls nor the voice state.
  applyLanes(v, t, timing.at.orderPos, timing.rowPosition);
  if (timing.at.tick != 0) return;

  const Pattern& pattern = v.song.patternAt(timing.at.orderPos);
  const int row = timing.at.row;
  Track& track = v.tracks[t];
  for (int k = 0; k < track.controlColumns; ++k) {
    const ControlCell& cell = pattern.controls[t][k][row];
    if (cell.type != 0) track.cut = false;
    // Control type 7 (ticks per row) is the row's timing: stepTiming reads it from the pattern.
    if (cell.type == CONTROL_SELECT_TABLE) {
      if (cell.value < MAX_ARP_TABLES) {
        track.arpTable = cell.value;
      } else if (cell.value == 255) {
        track.arpTable = -1;
      }
      track.arpStep = 0;
    }
  }
  for (int j = 0; j < track.noteColumns; ++j) {
    uint8_t n = pattern.notes[t][j][row];
    if (n == NOTE_EMPTY) continue;
    if (n == NOTE_RELEASE) {
      releaseVoice(track, j);
      track.arpActive = false;
    } else if (n == NOTE_CUT) {
      track.cut = true;
    } else {
      track.arpStep = 0;
      track.arpPhase = 0.0f;
      track.cut = false;
      if (track.arpTable == -1) triggerNote(track, j, n);
      track.columnNote[j] = static_cast<int8_t>(n);
      track.arpActive = track.arpTable >= 0;
      rebuildHeldNotes(track);
    }
  }
}

void initTrack(Track& track, const Song& song) {
  track.tempo = songTempo(song);
  track.arpTable = -1;
  track.arpStep = 0;
  track.arpActive = false;
  track.arpPhase = 0.0f;
  releaseAllVoices(track);
  rebuildHeldNotes(track);
}

void initTracks(const SequencerView& v) {
  const Song& song = v.song.song;
  for (int t = 0; t < song.trackCount; ++t) {
    initTrack(v.tracks[t], song);
    v.state.clocks[t] = TrackClock{SequencerPosition{}, song.ticksPerRow};
  }
  v.state.position = SequencerPosition{};
  v.state.ticksPerRow = song.ticksPerRow;
}

}  // namespace corv

// The song model: header, order list, tracks with their settings and run-time voice state,
// patterns and step tables, with the fixed capacities of the stream format. SongData is built once
// while loading and only read afterwards, from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/constants.h"

namespace corv {

constexpr int MAX_TRACKS = 32;
constexpr int MAX_PATTERNS = 64;
constexpr int MAX_ORDER = 99;
constexpr int MAX_ROWS = 255;   // rows per pattern
constexpr int ROW_CELLS = 256;  // cells stored per column
constexpr int MAX_NOTE_COLUMNS = 8;
constexpr int MAX_CONTROL_COLUMNS = 8;
constexpr int MAX_ARP_TABLES = 32;
constexpr int MAX_ARP_VOICE_ROWS = 8;
constexpr int MAX_ARP_STEPS = 256;
constexpr int HELD_NOTES = 12;
constexpr int MAX_MODULES = 255;  // per instrument
constexpr uint8_t INSTRUMENT_FORMAT = 2;

constexpr uint8_t NOTE_EMPTY = 0;
constexpr uint8_t NOTE_RELEASE = 97;
constexpr uint8_t NOTE_CUT = 127;

constexpr uint8_t CONTROL_SET_TICKS = 7;
constexpr uint8_t CONTROL_SELECT_TABLE = 10;
constexpr uint8_t NO_AUTOMATION_KEY = 255;

constexpr int8_t STEP_REST = -127;
constexpr int8_t STEP_RELEASE = 97;

struct Song {
  int32_t ticksPerRow = 0;  // as loaded; the sequencer keeps the value playing now
  int32_t rowsPerBeat = 0;
  int32_t trackCount = 0;
  int32_t orderLength = 0;
  int8_t masterTrack = 0;
  uint8_t orderList[MAX_ORDER] = {};
  int32_t patternCount = 0;
};

struct ControlCell {
  uint8_t type = 0;
  uint8_t value = 0;
  bool operator==(const ControlCell&) const = default;
};

struct Pattern {
  uint16_t rowCount = 0;
  uint8_t notes[MAX_TRACKS][MAX_NOTE_COLUMNS][ROW_CELLS] = {};
  ControlCell controls[MAX_TRACKS][MAX_CONTROL_COLUMNS][ROW_CELLS] = {};
};

struct ArpStep {
  int8_t heldIndex = 0;
  int8_t semitone = 0;
  int8_t octave = 0;
};

struct ArpTable {
  uint8_t stepCount = 0;
  uint8_t voiceRows = 0;
  uint8_t stepsPerBeat = 0;
  ArpStep steps[MAX_ARP_VOICE_ROWS][MAX_ARP_STEPS] = {};
};

// Settings read from the stream, the sequencer's voice state and the voice count rendering chose.
struct Track {
  // Settings.
  uint8_t noteColumns = 0;
  uint8_t controlColumns = 0;
  uint8_t controlKeys[MAX_CONTROL_COLUMNS] = {};
  float volume = 0.0f;

  // Voice state written by the sequencer, read by the renderer.
  bool voiceGate[MAX_VOICES] = {};
  bool voiceRestart[MAX_VOICES] = {};
  bool voiceOnset[MAX_VOICES] = {};
  float voiceFreq[MAX_VOICES] = {};
  uint8_t voiceVelocity[MAX_VOICES] = {};
  int32_t tempo = 0;
  int8_t columnNote[MAX_NOTE_COLUMNS] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int8_t heldNotes[HELD_NOTES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t arpTable = -1;
  bool arpActive = false;
  int32_t arpStep = 0;
  float arpPhase = 0.0f;
  float arpStepLength = 0.0f;
  bool cut = false;

  // Render side.
  int32_t voiceCount = 0;
};

// The song as loaded: header, patterns and step tables. Nothing changes it after loading.
struct SongData {
  SongData()
      : patterns(std::make_unique<Pattern[]>(MAX_PATTERNS)),
        arpTables(std::make_unique<ArpTable[]>(MAX_ARP_TABLES)) {}

  Song song;
  std::unique_ptr<Pattern[]> patterns;    // MAX_PATTERNS
  std::unique_ptr<ArpTable[]> arpTables;  // MAX_ARP_TABLES

  bool hasMaster() const { return song.masterTrack >= 0 && song.masterTrack < song.trackCount; }
  // The pattern order position o plays.
  const Pattern& patternAt(int32_t orderPos) const { return patterns[song.orderList[orderPos]]; }
};

}  // namespace corv

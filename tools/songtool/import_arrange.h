// From a MIDI file to the grid of a song: each part (a MIDI track's notes on one channel) becomes
// a track with an instrument template, notes are quantised to rows that follow the file's beats
// and spread over note columns, tempo changes become ticks-per-row controls of the master, and
// the rows are cut into patterns of one length within the format's capacities. What quantising
// moved and what could not be kept is counted in the report, with the first cases located.
// Pure functions of their arguments: any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/song/song.h"
#include "tools/songtool/import_midi_file.h"
#include "tools/songtool/import_report.h"
#include "tools/songtool/import_templates.h"

namespace corv::songtool {

struct ImportOptions {
  int rowsPerBeat = 4;  // 1..255
  int patternRows = 0;  // 1..255; 0: whole bars of the first time signature, at most 4 and 255 rows
};

// The row cells of one track: a note byte per note column (0 empty).
using NoteRow = std::array<uint8_t, MAX_NOTE_COLUMNS>;

struct ImportedTrack {
  std::string name;
  std::string origin;  // where it came from and how it sounds, for a comment in the song
  const InstrumentTemplate* instrument = nullptr;
  int volume = 255;  // the track volume byte
  int noteColumns = 0;
  int notes = 0;              // notes kept
  std::vector<NoteRow> rows;  // up to its last non-empty row
  // Per order position: which of the track's patterns plays (-1: silent). Pattern k holds the
  // rows of the position patternStarts[k].
  std::vector<int> order;
  std::vector<int> patternStarts;
};

struct ImportedSong {
  int ticksPerRow = 1;
  int rowsPerBeat = 4;
  int patternRows = 64;
  int positions = 1;  // order positions, each patternRows long
  int masterVolume = 255;
  std::string fileTempo;              // the file's first tempo, e.g. "120 BPM"
  std::string patternShape;           // what a pattern holds, e.g. "4 bars of 4/4"
  std::vector<ImportedTrack> tracks;  // the master is not among them
  std::map<int, int> tempoChanges;    // row -> ticks per row from that row on
  // The master's patterns, as a track's: only tempo changes tell them apart.
  std::vector<int> masterOrder;
  std::vector<int> masterPatternStarts;
};

struct ArrangedImport {
  ImportedSong song;  // without tracks when no note could be kept
  ImportReport report;
};

ArrangedImport arrangeImport(const MidiFile& midi, const ImportOptions& options);

}  // namespace corv::songtool

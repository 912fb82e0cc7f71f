// The parts of a MIDI file, one for each MIDI track's notes on one channel, and what the song
// makes of each: a track name, a line saying where it came from, an instrument template and a
// volume. Pure functions: any thread.
#pragma once

#include <string>
#include <vector>

#include "tools/songtool/import_midi_file.h"
#include "tools/songtool/import_templates.h"

namespace corv::songtool {

constexpr int DRUM_CHANNEL = 9;  // channel 10

struct Part {
  int track = 0;                       // MIDI track
  int channel = 0;                     // 0..15
  std::vector<const MidiNote*> notes;  // by start; point into the MidiFile
  std::string name;                    // unique, a plain YAML key, never "master"
  std::string origin;                  // "MIDI track 2, channel 1, program 1 (piano): keys"
  const InstrumentTemplate* instrument = nullptr;
  int volume = 255;  // before the note columns divide it

  bool drums() const { return channel == DRUM_CHANNEL; }
};

struct FileParts {
  std::vector<Part> parts;  // by MIDI track, then channel
  int laterPrograms = 0;    // changes after a part's first note, which the song cannot follow
  int laterVolumes = 0;
};

// `midi` must outlive the parts.
FileParts splitParts(const MidiFile& midi);

}  // namespace corv::songtool

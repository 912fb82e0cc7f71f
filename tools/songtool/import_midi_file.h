// A Standard MIDI File (format 0 or 1, timed in beats) read through libsmf into what `songtool
// import` uses: notes paired from their note-on and note-off, tempo changes, the first time
// signature, track names, program and channel-volume changes, and counts of what is ignored.
// Threading: libsmf reports through GLib's log; a read captures its log domain for its duration,
// so reads must not run on two threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/status.h"

namespace corv::songtool {

struct MidiNote {
  int track = 0;    // MIDI track, from 1
  int channel = 0;  // 0..15 (channel 10 is 9)
  int key = 0;      // 0..127
  int velocity = 0;
  int64_t startTick = 0;
  int64_t endTick = 0;
  double startSeconds = 0.0;
  bool unreleased = false;  // no note-off: ended with its track
};

struct MidiTempo {
  int64_t tick = 0;
  int microsecondsPerBeat = 500000;
  double seconds = 0.0;
};

// A program change or a channel-volume controller (CC 7).
struct MidiChannelSetting {
  int64_t tick = 0;
  int track = 0;
  int channel = 0;
  int value = 0;
};

struct MidiIgnored {
  int pitchBends = 0;
  int controllers = 0;  // every controller but channel volume
  int aftertouch = 0;
  int sysex = 0;
};

struct MidiFile {
  int format = 0;
  int ticksPerBeat = 0;
  int trackCount = 0;
  std::vector<MidiNote> notes;  // by start, then track, channel and key
  std::vector<MidiTempo> tempos;
  int timeSignatureNumerator = 4;  // the first time signature (4/4 without one)
  int timeSignatureDenominator = 4;
  std::vector<std::string> trackNames;  // by track - 1; empty when the track names none
  std::vector<MidiChannelSetting> programs;
  std::vector<MidiChannelSetting> volumes;
  MidiIgnored ignored;
};

// Reads the bytes of `file` (named in errors). A file that is not a Standard MIDI File, is cut
// short, is of format 2 or is timed in SMPTE frames is an error naming the problem and, where it
// has one, its byte offset.
Result<MidiFile> readMidiFile(std::span<const uint8_t> bytes, const std::string& file);

}  // namespace corv::songtool

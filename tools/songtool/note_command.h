// songtool note: one note of one track's instrument, outside the song's sequence: the quickest way
// to hear what an instrument does. The note is held for a length, released, and its release and
// effects ring for a tail; the track's sends and the master apply (unless dry: the track alone
// through the master). Rendered exactly (the same bytes every time) into a file, or played.
#pragma once

#include <ostream>
#include <string>

#include "player/audio_stream.h"

namespace corv::songtool {

struct NoteRequest {
  std::string track;  // a name or an index
  std::string note;   // a note as in songs: C-4, F#3, bb2
  int velocity = 127;
  double lengthSeconds = 1.0;
  double tailSeconds = 2.0;
  bool dry = false;    // leave out the tracks that receive the track's sends
  std::string output;  // a file (.wav, or .f32 for raw floats); empty: play it
  int workers = 9;
};

// Exit status 0, 1 on an error, 2 for a request that makes no sense for the song (a track or note
// it does not have), 130 when playing is stopped by Ctrl-C. The level report goes to `err`.
int noteCommand(const std::string& input, const NoteRequest& request,
                const AudioStream::DeviceFactory& device, std::ostream& err);

}  // namespace corv::songtool

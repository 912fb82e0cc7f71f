// What a message from the page may do to the studio, one method per action. The protocol table
// (protocol.h) calls these only with validated values; each returns an error (sent back to the
// page) when the action does not apply in the studio's current state, and then changes nothing.
// The Studio implements it; tests and the fuzzer use fakes.
// Threading: called from the server's connection threads; implementations lock what they share.
//
// The mixer, scopes and MIDI keyboard of the page (web/src/mixer/intents.js) send more than the
// table takes yet; each is refused as an unknown type until its action is added here:
//   set-volume {track, volume 0..255, live}  live: heard only (a song replacement keeps all state);
//                                      live false: an edit of the track's `volume` in the text
//   set-param {track, module, param, raw, live}  a send's level, bus or follows-volume: the
//                                      same split (LiveSession::setParameter, then a text edit)
//   solo / mute / dry {tracks: mask}   not in the text: the session's muted tracks, resolved as
//                                      `songtool play --solo --mute --dry` does, dry per track
//   scope-track {track | -1}           the audio messages carry that track's heard mix too
//                                      (pcm_chunk.h: the word at byte 20 is track + 1)
//   note-on {track, note, velocity, voice}, note-off {track, note}, set-cells  the MIDI
//                                      keyboard's auditions and recorded notes, as the grid's
// and they read from the studio: `levels` messages (MixMeters' levelsJson, from a MeterThread
// fed each Block the page plays, ~30 a second), the hello's `kinds` (the descriptors) and, in each
// `state`, the song model with each track's `volume` and `modules` (instrument_json.h; tests/
// browser/studio_fixture_json.cpp writes both for the page's tests) and the masks as
// `mix {solo, mute, dry}`. set-param is also the instrument view's (web/src/instrument/intents.js).
#pragma once

#include <cstdint>

#include "engine/base/status.h"

namespace corv::studio {

class StudioActions {
 public:
  virtual ~StudioActions() = default;

  // The page's AudioWorklet runs at `sampleRate`: stream audio to it from stream frame 0.
  virtual Status startAudio(int64_t sampleRate) = 0;
  // The page has output `frame` frames of the stream (flow control).
  virtual Status played(int64_t frame) = 0;
  // Transport: play the song from its start; stop.
  virtual Status play() = 0;
  virtual Status stop() = 0;
};

}  // namespace corv::studio

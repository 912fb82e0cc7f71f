// songtool play: a song (YAML or stream) in real time through the player's AudioStream and sound
// device, from an order position to another (or the end) and the tail, or in a loop, with solo
// and mute. It starts after a short pre-roll (a third of a second of rendered audio, not the
// player's 1,000 Blocks) and, like the player, never plays a frame that is not rendered. With
// --watch a change to the song file is compiled and, when it compiles, played from the order
// position being rendered; errors are printed and the old song plays on. Ctrl-C stops it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/live/live_session.h"
#include "player/audio_stream.h"
#include "tools/songtool/section.h"
#include "tools/songtool/track_selection.h"

namespace corv::songtool {

struct PlayRequest {
  Section section;           // section.loop: play from..to again and again until stopped
  bool watch = false;        // recompile when the song file changes and go on with the new song
  TrackSelection selection;  // --solo, --mute, --dry
  int workers = 9;
};

// What --watch does when the song file is saved: compiles it again and hands it to the session,
// which takes it at its next Block keeping the position, voices and tails. False, with the reasons
// printed, when it does not compile or load; the session then plays on with its song.
bool reloadSong(LiveSession& session, const std::string& input, std::ostream& err);

// Exit status: 0 once the section has been played out, 130 when stopped by Ctrl-C (SIGINT) or
// SIGTERM, 1 on an error. The level report of what was played goes to `err`.
int playCommand(const std::string& input, const PlayRequest& request,
                const AudioStream::DeviceFactory& device, std::ostream& err);

}  // namespace corv::songtool

// A small valid stream built with the encoder, carried until the song compiler embeds the real song:
// one sine voice playing A-4 through the master track.
#include <vector>

#include "engine/graph/kinds.h"
#include "engine/song/embedded_song.h"
#include "engine/song/stream_codec.h"

namespace corv {

std::span<const uint8_t> embeddedSong() {
  static const std::vector<uint8_t> bytes = [] {
    SongDescription s;
    s.ticksPerRow = 46;
    s.rowsPerBeat = 4;
    s.masterTrack = 1;
    s.orderList = {0};

    TrackDesc tone;
    tone.noteColumns = 1;
    tone.volume = 128;
    ModuleDesc out;
    out.kind = KIND_OUTPUT;
    out.links[0] = 1;
    out.links[1] = 1;
    ModuleDesc osc;
    osc.kind = KIND_OSCILLATOR;
    osc.links[0] = 2;
    ModuleDesc pitch;
    pitch.kind = KIND_VOICE_PITCH;
    tone.instrument.modules = {out, osc, pitch};

    TrackDesc master;
    master.noteColumns = 1;
    master.volume = 255;
    ModuleDesc mout;
    mout.kind = KIND_OUTPUT;
    mout.links[0] = 1;
    mout.links[1] = 2;
    ModuleDesc left;
    left.kind = KIND_BUS_INPUT;
    left.params = {ParamDesc{8}};
    ModuleDesc right;
    right.kind = KIND_BUS_INPUT;
    right.params = {ParamDesc{9}};
    master.instrument.modules = {mout, left, right};

    s.tracks = {tone, master};
    PatternDesc p;
    p.rowCount = 16;
    p.setNote(0, 0, 0, 58);
    s.patterns = {p};
    return encodeSong(s);
  }();
  return bytes;
}

}  // namespace corv

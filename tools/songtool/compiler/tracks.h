// The tracks section of a song file: each track's name, columns, volume and instrument (its module
// list; the body of each module is modules.h's). One compilation's context, on one thread.
#pragma once

#include "tools/songtool/compiler/compile_context.h"

namespace corv::songtool {

// Fills the song's tracks and the track names; names come first so that the master, the patterns
// and each other may refer to any track. False when `n` is no list of tracks: nothing that names
// a track can then be checked.
bool compileTracks(CompileContext& cx, const YAML::Node& n);

}  // namespace corv::songtool

// Whether a song is the one the programs carry: its stream bytes, or its source file in this
// source tree (under any name), which the build compiles into them. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corv::songtool {

bool isCarriedSong(std::span<const uint8_t> bytes);
// The carried song's source file (songs/corvalune.yaml of the tree songtool was built from).
bool isCarriedSongSource(const std::string& path);

}  // namespace corv::songtool

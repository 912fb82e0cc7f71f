/*
 * Recognises the song built into the program, either by comparing bytes with embeddedSong() or by
 * comparing file identity with the compiled-in source path, so another path naming the same file
 * also matches.
 */
#include "tools/songtool/carried_song.h"

#include <algorithm>

#include "engine/song/embedded_song.h"
#include "io/file_identity.h"

namespace corv::songtool {

bool isCarriedSong(std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> carried = embeddedSong();
  // The four-iterator form of std::equal also requires the lengths to match.
  return std::equal(bytes.begin(), bytes.end(), carried.begin(), carried.end());
}

bool isCarriedSongSource(const std::string& path) {
  const io::FileIdentity source =
      io::fileIdentity(CORV_CARRIED_SONG_SOURCE, io::Dash::StandardInput);
  // A missing source file never matches.
  return source.exists && io::fileIdentity(path, io::Dash::StandardInput) == source;
}

}  // namespace corv::songtool

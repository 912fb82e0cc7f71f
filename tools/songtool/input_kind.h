// What a file given to the song tools holds, told by its bytes: a song (YAML text), a stream, a
// WAV file or nothing. The name's extension only breaks a tie (a text that also happens to decode
// as a stream). Pure functions: any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corv::songtool {

enum class InputKind { Empty, Song, Stream, Wav };

InputKind inputKind(std::span<const uint8_t> bytes, const std::string& path);

// A message safe to print: control bytes (and DEL) become \xNN, so that a binary file's bytes
// quoted in an error never reach the terminal raw.
std::string escapeControlBytes(std::string_view text);

}  // namespace corv::songtool

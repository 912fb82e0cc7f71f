// The stream encoder and decoder: exact inverses over every valid stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/status.h"
#include "engine/song/song_description.h"

namespace corv {

// Writes the stream bytes of `song`. Writes what it is given (tests build malformed streams with
// it too); capacities are the decoder's business.
std::vector<uint8_t> encodeSong(const SongDescription& song);

// Reads a whole stream. The error names the field and its byte offset for a stream that is short,
// has trailing bytes or exceeds a capacity of the model (InvalidData), or has an instrument format
// byte other than 2 in a record with modules (BadFormat).
Result<SongDescription> decodeSong(std::span<const uint8_t> stream);

}  // namespace corv

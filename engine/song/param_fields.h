// The parameter fields of a module record in the stream: how wide each raw field is and how the
// fields of one record are read, by the kind's parameter table. Plain functions; the tables are
// read-only, so any thread may call them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/modules/kinds.h"
#include "engine/song/bit_reader.h"
#include "engine/song/song_description.h"

namespace corv {

// Rows of a parameter table up to the terminating zero-scale row, never more than a Module has
// slots.
int paramRowCount(const ParamSpec* rows);

// Whether a row carries automation fields (key, low, high) in the stream.
inline bool isAutomatable(const ParamSpec& row) { return (row.automatable & 0xFF) != 0; }

// Number of bits of the raw field of a row (1, 2 or 4 bytes are then read).
int paramWidth(const ParamSpec& row);

// Reads the parameter fields of one module record of kind `kind` at the reader's cursor: per row
// the raw field, and for automatable rows the zigzag key, low and high.
std::vector<ParamDesc> readParameters(uint32_t kind, BitReader& reader);

}  // namespace corv

// The text forms of pattern and step-table cells: note cells ("C-4", "OFF", "#200"), control cells
// ("2:128", "10:arp", "."), and steps ("0:12:-1", "REST", "OFF").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/status.h"
#include "engine/song/song.h"

namespace corv::songtool {

// The parsers' errors (InvalidData) say what is wrong with the text, without a position: the
// caller knows where the cell is.

// Note numbers: C-0 is 1, A-4 is 58 (440 Hz), B-7 is 96.
Result<uint8_t> parseNoteCell(std::string_view text);
std::string formatNoteCell(uint8_t note);

// `tableIndex` resolves a step-table name (nothing when unknown).
using TableLookup = std::function<std::optional<int>(std::string_view)>;
// A step table name that the lookup does not know is an error whose name lands in *unknownTable
// (when given), so that the caller can say more about it.
Result<ControlCell> parseControlCell(std::string_view text, const TableLookup& tableIndex,
                                     std::string* unknownTable = nullptr);
// `tableName` names a table index, or is empty when it has none.
using TableNamer = std::function<std::string(int)>;
std::string formatControlCell(ControlCell cell, const TableNamer& tableName);

Result<ArpStep> parseStep(std::string_view text);
std::string formatStep(ArpStep step);

// Text quoted in a message, cut after 40 characters ("'CCCC...' (100000 characters)"), so that
// a runaway cell does not flood the terminal.
std::string quotedCut(std::string_view text);

// Parses a whole decimal integer in [lo, hi]; nothing for anything else.
std::optional<long long> parseInteger(std::string_view text, long long lo, long long hi);

}  // namespace corv::songtool

// Whole-file reads and all-or-nothing writes for the song tools.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corv::songtool {

// The file's bytes, or nothing when it cannot be read (`error` then says why).
std::optional<std::vector<uint8_t>> readFileBytes(const std::string& path, std::string& error);

// Writes through a temporary file in the same directory that is renamed over `path` only when every
// write and the close succeeded, so a failed or interrupted write never leaves a partial file.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string& error);

}  // namespace corv::songtool

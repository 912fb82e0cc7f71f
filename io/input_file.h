// Whole-file reads of the tools' inputs; the path "-" reads standard input.
// Threading: no shared state; standard input must not be read by another thread at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corv::io {

// The bytes of `path` (of standard input for "-"), or nothing when they cannot be read; `error`
// then names the file and gives the system's reason.
std::optional<std::vector<uint8_t>> readFileBytes(const std::string& path, std::string& error);

}  // namespace corv::io

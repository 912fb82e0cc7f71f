// Whole-file reads of the tools' inputs; the path "-" reads standard input.
// Threading: no shared state; standard input must not be read by another thread at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/status.h"

namespace corv::io {

// The bytes of `path` (of standard input for "-"), or an error (Io) naming the file and giving
// the system's reason.
Result<std::vector<uint8_t>> readFileBytes(const std::string& path);

}  // namespace corv::io

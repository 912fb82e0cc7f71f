// Writing a program's output to a path so that nothing is ever left half written and nothing but
// a regular file is ever replaced:
// - a regular file, or a path that does not exist yet, is written to a temporary file in the same
//   directory that is renamed over it only once every byte is written and the file closed;
// - a symbolic link is written through: its final target is treated by these rules, so the
//   rename lands in the target's directory and the link stays a link;
// - a FIFO, a character device (/dev/null, a terminal) or "-" (standard output) is written
//   directly, in order, checking every write;
// - anything else (a directory, a block device, a socket) is refused.
// Every error names the path and gives the system's reason.
// Threading: no shared state; "-" must not be written by another thread at the same time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace corv::io {

// Writes the parts one after another as the whole content of `path`. Returns false with `error`
// set on any failure; a regular target then keeps its previous content.
bool writeOutputFile(const std::string& path, std::initializer_list<std::span<const uint8_t>> parts,
                     std::string& error);

}  // namespace corv::io

// Whether two names (or a name and a standard stream) are the same file, so that a command can
// refuse to write over its own input or to write two of its outputs into one file. Names are
// compared by what they lead to, not by their spelling: a symbolic link or a hard link to a file
// is that file. Threading: no shared state.
#pragma once

#include <cstdint>
#include <string>

namespace corv::io {

struct FileIdentity {
  bool exists = false;
  uint64_t device = 0;  // an existing file: its device and inode
  uint64_t inode = 0;
  std::string path;  // a name not there yet: the absolute name it will have, links resolved
  bool characterDevice = false;  // a terminal, /dev/null: nothing written there is stored

  bool known() const { return exists || !path.empty(); }
};

bool operator==(const FileIdentity& a, const FileIdentity& b);

// The file a path leads to ("-" is standard input or standard output, as `dash` says).
enum class Dash { StandardInput, StandardOutput };
FileIdentity fileIdentity(const std::string& path, Dash dash);

// True for a path whose output goes to this process's standard output: "-", or a name of the same
// file (/dev/stdout, the terminal, the file standard output was redirected to).
bool isStandardOutput(const std::string& path);

}  // namespace corv::io

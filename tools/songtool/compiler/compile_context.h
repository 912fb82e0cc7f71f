// What every stage of the song compiler shares: the song being built, the names seen so far, the
// source lines (to place errors inside text blocks) and the checks common to every section of the
// document (mappings, integers, names). One context per compilation, on one thread.
#pragma once

#include <yaml-cpp/yaml.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/songtool/diagnostics.h"
#include "tools/songtool/song_compiler.h"

namespace corv::songtool {

// Line and column of a node, from 1 (nothing for a node without a mark).
SourcePos posOf(const YAML::Node& n);

struct CompileContext {
  CompileContext(const std::string& text, Diagnostics& diagnostics);

  void error(const YAML::Node& n, const std::string& message) { diag.error(posOf(n), message); }
  void error(SourcePos p, const std::string& message) { diag.error(p, message); }
  void warning(const YAML::Node& n, const std::string& message) { diag.warning(posOf(n), message); }

  // Reports keys outside `allowed` (any key when empty) and keys given twice; false when the node
  // is not a map.
  bool checkMap(const YAML::Node& n, const std::string& what,
                const std::vector<std::string>& allowed);
  std::optional<long long> integer(const YAML::Node& n, long long lo, long long hi,
                                   const std::string& what);
  std::optional<std::string> name(const YAML::Node& n, const std::string& what);

  Diagnostics& diag;
  std::vector<std::string> lines;  // the source text, by line from 0
  CompiledSong out;
  std::map<std::string, int> trackIndex;
  std::map<std::string, int> patternIndex;
  std::map<std::string, int> tableIndex;
  std::vector<YAML::Node> trackNodes;  // each track's entry, for later checks' positions
};

}  // namespace corv::songtool

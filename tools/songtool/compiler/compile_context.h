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
  // is not a map. An unknown key within two edits of an allowed one is taken for it (misspelt).
  bool checkMap(const YAML::Node& n, const std::string& what,
                const std::vector<std::string>& allowed);
  // Whether an unknown key of map `n` was taken for `key`: then that key's absence has been
  // reported already, as the misspelling.
  bool misspelt(const YAML::Node& n, const std::string& key) const;
  // Reports a required key missing from map `n`, unless it is there misspelt.
  void missing(const YAML::Node& n, const std::string& key, const std::string& message);

  // An unknown name (`kind`: "track", "pattern", ...) is reported once, at its first use; every
  // later use of the same name adds its line to that message instead of a message of its own.
  void unknownName(SourcePos p, const std::string& kind, const std::string& name,
                   const std::string& message);
  // Appends the other places to each unknown name's message (once, when the walk is done).
  void finishUnknownNames();

  // Tracks whose name repeats an earlier track's (by index), and the words for an unknown track
  // name: "" or a note that one of them may have been meant to be `name`.
  std::vector<int> duplicateTracks;
  std::string duplicateTrackHint(const std::string& name) const;

  // A track whose columns are not known for sure (its entry has a mistake): its pattern lines
  // are not checked against them, since every line would look wrong.
  std::vector<bool> uncertainColumns;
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

 private:
  struct Misspelling {
    YAML::Node map;
    std::string key;  // the allowed key it was taken for
  };
  std::vector<Misspelling> misspellings_;
  struct Repeats {
    size_t index = 0;  // of the first use's message in diag.all()
    std::vector<int> lines;
  };
  std::map<std::pair<std::string, std::string>, Repeats> unknownNames_;
};

}  // namespace corv::songtool

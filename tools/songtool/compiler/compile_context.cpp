/*
 * Implements the checks shared by the compiler's stages: mapping keys with a memory of
 * misspellings, integer and name readers, and the grouping of unknown-name errors. checkMap
 * records an unknown key taken for an allowed one, and missing() then stays silent about that key.
 * unknownName reports each unknown name once and gathers the lines of its later uses, which
 * finishUnknownNames appends to the first message once the walk is done. The source text is split
 * into lines at construction for scalarLines to read.
 */
#include "tools/songtool/compiler/compile_context.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>

#include "tools/songtool/cells.h"
#include "tools/songtool/compiler/suggestions.h"

namespace corv::songtool {

SourcePos posOf(const YAML::Node& n) {
  const YAML::Mark m = n.Mark();
  // A negative mark line means the node has no mark, which gives the default position.
  if (m.line < 0) return {};
  return {m.line + 1, m.column + 1};
}

CompileContext::CompileContext(const std::string& text, Diagnostics& diagnostics)
    : diag(diagnostics) {
  std::istringstream in(text);
  // std::getline splits on '\n' only, so a CRLF file's '\r' stays at the end of each line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
}

bool CompileContext::checkMap(const YAML::Node& n, const std::string& what,
                              const std::vector<std::string>& allowed) {
  if (!n.IsMap()) {
    error(n, what + " must be a mapping");
    return false;
  }
  std::set<std::string> seen;
  for (const auto& kv : n) {
    const std::string key = kv.first.Scalar();
    // The first occurrence of a key counts as seen; each repeat is reported at the repeating key.
    if (!seen.insert(key).second) {
      error(kv.first, "duplicate key " + quoted(key) + " in " + what);
    } else if (!allowed.empty() &&
               std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      error(kv.first, "unknown key " + quoted(key) + " in " + what + suggest(key, allowed));
      // A misspelling is recorded only when the key it resembles is absent, so missing() is
      // silenced only for a key that really is missing.
      if (std::string meant = closest(key, allowed); !meant.empty() && !n[meant])
        misspellings_.push_back({n, meant});
    }
  }
  // Reported keys still return true; only a node that is not a map returns false.
  return true;
}

std::string CompileContext::duplicateTrackHint(const std::string& name) const {
  if (duplicateTracks.empty()) return "";
  // Only the first repeated track is named in the hint.
  const int t = duplicateTracks.front();
  return "; track " + std::to_string(t) + " repeats the name " + quoted(out.trackNames[t]) +
         ": is it " + quoted(name) + "?";
}

bool CompileContext::misspelt(const YAML::Node& n, const std::string& key) const {
  // map.is(n) compares node identity, not content, so an equal map elsewhere does not match.
  return std::any_of(misspellings_.begin(), misspellings_.end(),
                     [&](const Misspelling& m) { return m.key == key && m.map.is(n); });
}

void CompileContext::missing(const YAML::Node& n, const std::string& key,
                             const std::string& message) {
  if (!misspelt(n, key)) error(n, message);
}

void CompileContext::unknownName(SourcePos p, const std::string& kind, const std::string& name,
                                 const std::string& message) {
  // The key pairs kind and name, so one name unknown as both a track and a pattern gives two
  // reports.
  const auto [it, first] = unknownNames_.try_emplace({kind, name});
  if (first) {
    // The size of diag.all() before reporting is kept so finishUnknownNames can append to this
    // message later.
    it->second.index = diag.all().size();
    diag.error(p, message);
  } else {
    it->second.lines.push_back(p.line);
  }
}

void CompileContext::finishUnknownNames() {
  for (auto& [key, repeats] : unknownNames_) {
    if (repeats.lines.empty()) continue;
    std::string lines;
    // At most eight lines are listed: three repeats give "3, 5 and 7", ten give eight numbers
    // joined by commas and then " and 2 more".
    const size_t shown = std::min<size_t>(repeats.lines.size(), 8);
    for (size_t i = 0; i < shown; ++i) {
      lines += (i == 0                                            ? ""
                : i + 1 == shown && shown == repeats.lines.size() ? " and "
                                                                  : ", ") +
               std::to_string(repeats.lines[i]);
    }
    if (shown < repeats.lines.size())
      lines += " and " + std::to_string(repeats.lines.size() - shown) + " more";
    diag.append(repeats.index, "; " + quoted(key.second) + " is also used on line" +
                                   (repeats.lines.size() == 1 ? " " : "s ") + lines);
  }
  // Clearing keeps a second call from appending the same lines again.
  unknownNames_.clear();
}

std::optional<long long> CompileContext::integer(const YAML::Node& n, long long lo, long long hi,
                                                 const std::string& what) {
  if (n.IsScalar()) {
    if (auto v = parseInteger(n.Scalar(), lo, hi)) return v;
    // The second parse over a wide range tells a valid integer outside [lo, hi] from text that is
    // not an integer: with 0..255, "300" is "outside 0..255" while "abc" and non-scalars get "must
    // be an integer 0..255".
    if (parseInteger(n.Scalar(), INT64_MIN / 2, INT64_MAX / 2)) {
      error(n, what + " " + n.Scalar() + " is outside " + std::to_string(lo) + ".." +
                   std::to_string(hi));
      return std::nullopt;
    }
  }
  error(n, what + " must be an integer " + std::to_string(lo) + ".." + std::to_string(hi));
  return std::nullopt;
}

std::optional<std::string> CompileContext::name(const YAML::Node& n, const std::string& what) {
  // A non-scalar and an empty scalar are both refused.
  if (!n.IsScalar() || n.Scalar().empty()) {
    error(n, what + " must be a non-empty name");
    return std::nullopt;
  }
  return n.Scalar();
}

}  // namespace corv::songtool

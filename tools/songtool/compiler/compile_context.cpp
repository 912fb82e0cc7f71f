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
  if (m.line < 0) return {};
  return {m.line + 1, m.column + 1};
}

CompileContext::CompileContext(const std::string& text, Diagnostics& diagnostics)
    : diag(diagnostics) {
  std::istringstream in(text);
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
    if (!seen.insert(key).second) {
      error(kv.first, "duplicate key " + quoted(key) + " in " + what);
    } else if (!allowed.empty() &&
               std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      error(kv.first, "unknown key " + quoted(key) + " in " + what + suggest(key, allowed));
    }
  }
  return true;
}

std::optional<long long> CompileContext::integer(const YAML::Node& n, long long lo, long long hi,
                                                 const std::string& what) {
  if (n.IsScalar()) {
    if (auto v = parseInteger(n.Scalar(), lo, hi)) return v;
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
  if (!n.IsScalar() || n.Scalar().empty()) {
    error(n, what + " must be a non-empty name");
    return std::nullopt;
  }
  return n.Scalar();
}

}  // namespace corv::songtool

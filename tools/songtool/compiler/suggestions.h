// Helpful wording for the compiler's messages: "did you mean" for a misspelt name and quoting.
// Pure functions: any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corv::songtool {

// Edits (insert, delete, replace) between two names, letters compared without case.
size_t editDistance(std::string_view a, std::string_view b);

// The choice within two edits of `name` (the nearest; the first of equals), or "".
std::string closest(std::string_view name, const std::vector<std::string>& choices);

// " (did you mean 'x'?)" for a choice within two edits, else the list of choices (each once).
std::string suggest(std::string_view name, const std::vector<std::string>& choices);

// 's' in quotes, cut short when long (quotedCut).
std::string quoted(std::string_view s);

}  // namespace corv::songtool

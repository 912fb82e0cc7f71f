// The reference of every Module kind for song authors, read from the kinds' descriptors:
// parameters with their meaning, range in units, step, what a change while playing needs,
// automation and value names, and inputs with their defaults. As text for `songtool kinds` and
// as Markdown for docs/song-format.md.
// Threading: pure functions of constant data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corv::songtool {

// Every kind in code order.
std::string kindsListing();
// One kind, named in any case or by its code; nothing when no kind has that name or code.
std::optional<std::string> kindListing(std::string_view nameOrCode);
// Every kind as Markdown tables (the generated part of docs/song-format.md).
std::string kindsMarkdown();

}  // namespace corv::songtool

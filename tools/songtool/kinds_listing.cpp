/*
 * Builds the reference of every Module kind from the allKinds() descriptors, in two forms. One is
 * plain text with fixed-width columns (listKind, for kindsListing and kindListing); the other is
 * Markdown tables (kindsMarkdown). Both forms take range, step and unit text from the same helpers
 * and use the same words for on-change and unconnected inputs, so their values agree. kindListing
 * picks one kind by a case-insensitive name or a decimal code.
 */
#include "tools/songtool/kinds_listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "engine/modules/kinds.h"
#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

// Only the low eight bits of automatable are tested; any set bit among them marks the parameter
// automatable.
bool automatable(const ParamInfo& p) { return (p.spec.automatable & 0xFF) != 0; }

// What a change of the value while a song plays needs, in a word the listing's header explains.
const char* onChangeText(OnChange c) {
  switch (c) {
    case OnChange::Live:
      return "live";
    case OnChange::Rebuild:
      return "rebuild";
  }
  // Reached only for a value outside the enum's two cases.
  return "?";
}

// None means the kind never reads the input, which is shown as "not read".
const char* unconnectedText(InputDefault d) {
  switch (d) {
    case InputDefault::Zero:
      return "0";
    case InputDefault::One:
      return "1";
    case InputDefault::Gate:
      return "the voice's gate";
    case InputDefault::None:
      break;
  }
  return "not read";
}

// Drops trailing spaces only. The padded printf fields leave such spaces when the last column is
// empty, for a parameter that is not automatable.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// `text` after `label`, wrapped at word boundaries into lines of at most `width` characters that
// each start with `indent`.
std::string wrapped(std::string_view indent, std::string_view label, std::string_view text,
                    size_t width = 100) {
  // The width includes the indent and the label. A word longer than the width still goes on a line
  // of its own instead of being split.
  std::string out;
  std::string line = std::string(indent) + std::string(label);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // A wrap needs something after the indent. Because the label counts, a first word too long to
    // fit can leave the label alone on its line: 16 characters of indent and label plus a
    // 90-character word exceed 100.
    if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
      out += trimmed(line) + "\n";
      line = std::string(indent);
    }
    // Adds a separating space unless the line is still only the indent or already ends in a space,
    // as the label does.
    if (line.size() > indent.size() && line.back() != ' ') line += ' ';
    line += word;
    start = end + 1;
  }
  return out + trimmed(line) + "\n";
}

void listKind(std::ostream& o, const KindInfo& k) {
  o << k.name << " (" << k.code << "): " << k.meaning << "\n";
  if (k.params.empty()) o << "  parameters: none\n";
  for (size_t i = 0; i < k.params.size(); ++i) {
    const ParamInfo& p = k.params[i];
    // The fixed 256-byte buffer means snprintf truncates any longer formatted line.
    char line[256];
    std::snprintf(line, sizeof line, "  %2zu %-22s %-26s step %-12s %-30s %-7s %s", i, p.name,
                  rangeText(p.spec, p.unit).c_str(), displayScale(p.spec.scale).c_str(),
                  unitDescription(p.unit).c_str(), onChangeText(p.onChange),
                  automatable(p) ? "automatable" : "");
    o << trimmed(line) << "\n";
    o << "       " << p.meaning << "\n";
    if (!p.values.empty()) o << "       values: " << choiceList(p) << "\n";
    if (p.example != nullptr) o << wrapped("       ", "example: ", p.example);
  }
  if (k.inputs.empty()) o << "  inputs: none\n";
  for (size_t j = 0; j < k.inputs.size(); ++j) {
    const InputInfo& in = k.inputs[j];
    char line[256];
    std::snprintf(line, sizeof line, "  in %zu %-14s unconnected: %-17s %s", j, in.name,
                  unconnectedText(in.unconnected), in.meaning);
    o << trimmed(line) << "\n";
  }
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A table cell: the text with the characters Markdown would read as table syntax escaped.
std::string cell(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c == '|') s += '\\';
    s += c;
  }
  return s;
}

}  // namespace

std::string kindsListing() {
  std::ostringstream o;
  o << "Module kinds (kind: name or code). Parameters: index, name, range, step, unit, what a "
       "change\nwhile a song plays needs (live: heard from the next Block; rebuild: heard once the "
       "Module is\nbuilt afresh), automatable; then the meaning, the value names of choice "
       "parameters (a song may\nwrite the name or the number) and, where a value is not what it "
       "reads like, a worked example.\nA parameter left unset is its minimum. Unlisted codes "
       "512..767 are accepted: no parameters, no\nevaluation.\n";
  for (const KindInfo& k : allKinds()) {
    o << "\n";
    listKind(o, k);
  }
  return o.str();
}

std::optional<std::string> kindListing(std::string_view nameOrCode) {
  for (const KindInfo& k : allKinds()) {
    // The code is compared as its decimal text, so "7" matches code 7 but "07" does not.
    if (sameName(nameOrCode, k.name) || nameOrCode == std::to_string(k.code)) {
      std::ostringstream o;
      listKind(o, k);
      return o.str();
    }
  }
  return std::nullopt;
}

std::string kindsMarkdown() {
  std::ostringstream o;
  for (const KindInfo& k : allKinds()) {
    std::string meaning = cell(k.meaning);
    // The kind's meaning is capitalised to start the sentence that follows the heading.
    meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
    o << "### " << k.name << " (" << k.code << ")\n\n" << meaning << ".\n\n";
    if (k.params.empty()) {
      o << "No parameters.\n\n";
    } else {
      o << "| # | parameter | range | step | unit | on change | automatable | meaning |\n"
        << "|---|---|---|---|---|---|---|---|\n";
      for (size_t i = 0; i < k.params.size(); ++i) {
        const ParamInfo& p = k.params[i];
        std::string meaning = cell(p.meaning);
        // Value names and the example are folded into the meaning cell so each table stays at
        // eight columns.
        if (!p.values.empty()) meaning += "; values: " + choiceList(p);
        if (p.example != nullptr) meaning += "; example: " + cell(p.example);
        o << "| " << i << " | `" << p.name << "` | " << rangeText(p.spec, p.unit) << " | "
          << displayScale(p.spec.scale) << " | " << unitDescription(p.unit) << " | "
          << onChangeText(p.onChange) << " | " << (automatable(p) ? "yes" : "no") << " | "
          << meaning << " |\n";
      }
      o << "\n";
    }
    if (k.inputs.empty()) {
      o << "No inputs.\n\n";
    } else {
      o << "| input | name | unconnected | meaning |\n|---|---|---|---|\n";
      for (size_t j = 0; j < k.inputs.size(); ++j) {
        const InputInfo& in = k.inputs[j];
        o << "| " << j << " | `" << in.name << "` | " << unconnectedText(in.unconnected) << " | "
          << cell(in.meaning) << " |\n";
      }
      o << "\n";
    }
  }
  std::string text = o.str();
  // Each kind ends with a blank line, "\n\n". Popping one character leaves the text ending in a
  // single newline.
  text.pop_back();  // one newline at the end
  return text;
}

}  // namespace corv::songtool

// Lines of cells as a song file writes them (a literal block '|', a list of strings, a single
// string), split into cells that keep their source position for the compiler's messages.
// One compilation's context, on one thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/songtool/compiler/compile_context.h"

namespace corv::songtool {

// One line of cell text and where its characters sit in the source.
struct TextLine {
  std::string text;
  SourcePos start;     // position of text[0]
  bool exact = false;  // false: every offset maps to `start` (a form whose columns are unknown)
  SourcePos at(size_t offset) const {
    return exact ? SourcePos{start.line, start.column + static_cast<int>(offset)} : start;
  }
};

struct Token {
  std::string_view text;
  size_t offset;
};

// Cells are separated by spaces or tabs; a carriage return of a CRLF file counts as a blank too.
std::vector<Token> splitCells(std::string_view line);

// The lines of a scalar's value, as written in a block; a final empty line is not one.
std::vector<std::string> valueLines(const std::string& value);

// The lines of a node; reports a node that is not lines of cells.
std::vector<TextLine> textLines(CompileContext& cx, const YAML::Node& n);

}  // namespace corv::songtool

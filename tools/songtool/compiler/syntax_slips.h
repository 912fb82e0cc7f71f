// When the YAML parser refuses a song file, what the author most probably did, said in the song's
// terms and placed at the line where it happened: a '#' comment that hides a closing bracket, a
// bracket never closed, a line indented off its neighbours, a tab in the indentation, a key
// without its ':'. The parser's own words ("illegal block entry") often name a later line and a
// term the author never wrote; they stay at the end of the message. Pure functions: any thread.
#pragma once

#include <string>

#include "tools/songtool/diagnostics.h"

namespace corv::songtool {

struct SyntaxSlip {
  SourcePos pos;
  std::string message;
};

// `parserPos` and `parserMessage`: where and what the parser reported. Only the lines up to the
// parser's are looked at, since the slip comes before the place the parser gave up.
SyntaxSlip explainSyntaxError(const std::string& text, SourcePos parserPos,
                              const std::string& parserMessage);

}  // namespace corv::songtool

// The patterns section of a song file: named patterns, each a row count and, per track, lines of
// note and control cells. One compilation's context, on one thread.
#pragma once

#include "tools/songtool/compiler/compile_context.h"

namespace corv::songtool {

// Fills the song's patterns and their names (absent or null: no patterns). Reads the tracks' column
// counts and the step-table names, so it runs after both.
void compilePatterns(CompileContext& cx, const YAML::Node& n);

}  // namespace corv::songtool

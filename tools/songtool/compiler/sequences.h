// The per-track form of a song file: under `sequences`, each track has its own named patterns and
// its own order list. The positions of all order lists are played together, so the tracks' patterns
// at one position must be equally long; each distinct combination of patterns becomes one pattern
// of the stream, numbered in the order the positions first play it. One compilation's context, on
// one thread.
#pragma once

#include "tools/songtool/compiler/compile_context.h"

namespace corv::songtool {

// Fills the song's patterns, their names and the order list from a `sequences` mapping. Reads the
// tracks' column counts and the step-table names, so it runs after both.
void compileSequences(CompileContext& cx, const YAML::Node& n);

}  // namespace corv::songtool

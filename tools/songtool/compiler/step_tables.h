// The step_tables section of a song file: named tables of voice rows of steps ("0:12:-1",
// "REST", "OFF"). One compilation's context, on one thread.
#pragma once

#include "tools/songtool/compiler/compile_context.h"

namespace corv::songtool {

// Fills the song's tables and their names (absent or null: no tables).
void compileStepTables(CompileContext& cx, const YAML::Node& n);

}  // namespace corv::songtool

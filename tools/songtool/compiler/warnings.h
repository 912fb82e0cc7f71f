// Checks of a song that compiled: legal but almost certainly unintended settings, reported as
// located warnings that say how to silence them. They never change the stream. One compilation's
// context, on one thread.
#pragma once

#include "tools/songtool/compiler/compile_context.h"

namespace corv::songtool {

// Warns about modules the Output never reaches, automation on a key no control column of the
// track carries, tracks without a note column (no voice renders), and parameters left unset whose
// default their kind's descriptor warns about (one that silences the module or an input, an
// Envelope curve that is not straight).
void checkSong(CompileContext& cx);

}  // namespace corv::songtool

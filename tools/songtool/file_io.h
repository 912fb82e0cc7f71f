// The song tools' file access: inputs read whole ("-" is standard input), outputs written by the
// rules of io/output_file.h (never half written, links written through, FIFOs and devices in
// place, "-" standard output).
#pragma once

#include "io/input_file.h"
#include "io/output_file.h"

namespace corv::songtool {

using io::readFileBytes;
using io::writeOutputFile;

}  // namespace corv::songtool

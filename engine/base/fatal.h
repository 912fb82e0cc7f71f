// Ends the process for one of the two data errors of the stream (-1: instrument format byte,
// -20: Math operation). Flushes standard output first so printed progress is not lost.
#pragma once

namespace corv {

[[noreturn]] void fatalDataError(int status);

constexpr int EXIT_BAD_FORMAT = -1;
constexpr int EXIT_BAD_MATH_OPERATION = -20;

}  // namespace corv

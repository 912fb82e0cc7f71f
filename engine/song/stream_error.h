// The error a stream reader throws: a Status naming what is wrong and the byte offset where it was
// found. Thrown only inside the song layer while reading a stream (before any thread starts);
// decodeSong catches it and returns its Status, so no caller of the engine sees it.
#pragma once

#include <string>

#include "engine/base/status.h"

namespace corv {

class StreamError : public StatusError {
 public:
  StreamError(const std::string& what, long offset, bool badFormat = false)
      : StatusError(badFormat ? Status::badFormat(what, Position::inStream(offset))
                              : Status::invalid(what, Position::inStream(offset))) {}
  long offset() const { return status().position().byteOffset; }
  // True for an instrument record whose format byte is not 2 (the programs exit with -1).
  bool badFormat() const { return status().code() == StatusCode::BadFormat; }
};

}  // namespace corv

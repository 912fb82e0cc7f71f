// The error a stream reader raises: what is wrong and the byte offset where it was found.
#pragma once

#include <stdexcept>
#include <string>

namespace corv {

class StreamError : public std::runtime_error {
 public:
  StreamError(const std::string& what, long offset, bool badFormat = false)
      : std::runtime_error(what + " at byte offset " + std::to_string(offset)),
        offset_(offset),
        badFormat_(badFormat) {}
  long offset() const { return offset_; }
  // True for an instrument record whose format byte is not 2 (the programs exit with -1).
  bool badFormat() const { return badFormat_; }

 private:
  long offset_;
  bool badFormat_;
};

}  // namespace corv

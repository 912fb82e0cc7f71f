// The one way the engine, io, the player and the songtool report an error: a Status is success or
// one error with its message and where it was found (a byte offset in a stream, or
// file:line:column in a text); a Result<T> is a value or the Status that prevented it. Every
// public function that can fail returns one of them. Readers deep in a stream (the decoder, the
// compiler's YAML walk) throw a StatusError inside their layer, unwinding many small reads; the
// layer's entry point turns it back into a Status with catchStatus. The programs' fatal data exits
// (-1, -20) are not errors of this kind: they stay where the programs decide them. Plain values,
// no shared state: any thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace corv {

// Where an error lies. Either part may be absent.
struct Position {
  long byteOffset = -1;  // in a stream; -1: none
  std::string file;      // a text file; empty: none
  int line = 0;          // from 1; 0: the whole file
  int column = 0;        // from 1; 0: the start of the line

  static Position inStream(long offset) { return Position{offset, {}, 0, 0}; }
  static Position inText(std::string file, int line = 0, int column = 0) {
    return Position{-1, std::move(file), line, column};
  }
};

enum class StatusCode {
  Ok,
  InvalidData,  // input that breaks a rule of its format
  BadFormat,    // an instrument record whose format byte is not 2 (the programs exit with -1)
  Io,           // a file that cannot be read or written; the message says why
  OutOfMemory,  // an allocation failed (a song too large for this machine); the message says where
};

class Status {
 public:
  Status() = default;  // success

  static Status invalid(std::string message, Position where = {}) {
    return Status(StatusCode::InvalidData, std::move(message), std::move(where));
  }
  static Status badFormat(std::string message, Position where = {}) {
    return Status(StatusCode::BadFormat, std::move(message), std::move(where));
  }
  static Status io(std::string message) { return Status(StatusCode::Io, std::move(message), {}); }
  static Status outOfMemory(std::string message) {
    return Status(StatusCode::OutOfMemory, std::move(message), {});
  }

  bool ok() const { return code_ == StatusCode::Ok; }
  StatusCode code() const { return code_; }
  // What is wrong, without the position.
  const std::string& message() const { return message_; }
  const Position& position() const { return position_; }

  // The same error with `context` before its message ("track 3: ..."), where it was found kept.
  Status prefixed(const std::string& context) const {
    return ok() ? *this : Status(code_, context + message_, position_);
  }

  // "file:line:column: message" for a text, "message at byte offset N" for a stream.
  std::string toString() const {
    std::string s;
    if (!position_.file.empty()) {
      s = position_.file;
      if (position_.line > 0) {
        s += ":" + std::to_string(position_.line) + ":" +
             std::to_string(position_.column > 0 ? position_.column : 1);
      }
      s += ": ";
    }
    s += message_;
    if (position_.byteOffset >= 0) s += " at byte offset " + std::to_string(position_.byteOffset);
    return s;
  }

 private:
  Status(StatusCode code, std::string message, Position where)
      : code_(code), message_(std::move(message)), position_(std::move(where)) {}

  StatusCode code_ = StatusCode::Ok;
  std::string message_;
  Position position_;
};

// A value, or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}        // NOLINT: implicit by design
  Result(Status error) : status_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }

  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

// A Status thrown by a reader; what() is the Status as text.
class StatusError : public std::runtime_error {
 public:
  explicit StatusError(Status status)
      : std::runtime_error(status.toString()), status_(std::move(status)) {}
  const Status& status() const { return status_; }

 private:
  Status status_;
};

// Runs `f`, turning a thrown StatusError into the error of the Result (or of the Status when `f`
// returns nothing).
template <class F>
auto catchStatus(F&& f) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    try {
      std::forward<F>(f)();
      return Status();
    } catch (const StatusError& e) {
      return e.status();
    }
  } else {
    try {
      return Result<R>(std::forward<F>(f)());
    } catch (const StatusError& e) {
      return Result<R>(e.status());
    }
  }
}

}  // namespace corv

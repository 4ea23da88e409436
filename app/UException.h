// The exception types of the system's own code.
//
// Failures that end an operation are exceptions carrying a complete message
// (a short English sentence that callers log or show as it is). Expected
// outcomes ("not found", "value not representable") are return values instead.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrel {

// Base of every failure the program reports by message.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A silent abort: ends the current operation without reporting anything
// (the caller has already told the user, or there is nothing to tell).
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
};

// A file could not be opened, read or written; the message names the file and
// the system's reason.
class EInOutError : public Exception {
public:
  explicit EInOutError(const std::string& message) : Exception(message) {}
};

}  // namespace tavrel
